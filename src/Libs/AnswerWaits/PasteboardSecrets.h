#pragma once
// PasteboardSecrets: the one rule for a record that carries a secret (an access token, a code, a key) on a
// pasteboard another app reads (the general one above all). The kits ask it, so every such record has the
// life of the wait it stands for (AnswerWaits):
//
//   - A kit that writes such a record begins its wait first (with what it needs to know the record again,
//     its place and a digest of its bytes), then writes it: a process ended between the two leaves a wait
//     with nothing to find, never a record that no wait stands for.
//   - At the kit's set-up, when the user is back in the app and when waits that return ended
//     (kAnswerWaitsEndedAtReturnNotification), the kit looks at its places: what lies there
//     stays only when it is an answer that a living wait takes at that place. The kit's own record, still
//     as written, goes, waiting or not (the client read it when it was opened); so does whatever no living
//     wait takes (a record of an ended process, an answer after its wait's life).
//   - The road that takes an answer erases it as it reads it; a reply refused because nothing waits for it
//     goes too when it carries a secret.
//
// Only the decision lives here; each kit knows its own places and how to read and erase them.

namespace PasteboardSecrets {

// What a kit found at one of its places.
struct Found {
  bool kitsOwnAsWritten = false;  // the kit's own record, still the bytes it wrote
  bool awaitedThere = false;      // a living wait takes an answer at that place
};

// Whether it may stay where it lies.
constexpr bool mayStay(Found found) {
  return found.awaitedThere && !found.kitsOwnAsWritten;
}

}  // namespace PasteboardSecrets
