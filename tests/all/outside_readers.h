#pragma once
// The table of every reader of bytes another party controls (a server, a hotspot, another app, a file
// left on the device). Each area of the tree lists its readers in a file of its own here
// (`readers_<area>.cpp`), registering its rows at start-up; outside_readers_test.cpp runs each row at n,
// 2n and 4n: what the process holds at the read's peak grows with the bytes handed over and stays under
// 64 times them plus 64 MB, whether the read succeeds or refuses. A reader of outside bytes added to the
// tree joins this table.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace outside_readers {

// A row's read: a function of the bytes alone, or one that sets the read up (a server started, a folder
// made, a file written) and answers the read itself. Only the read is measured and runs short of memory;
// what the set-up holds goes when the read is dropped, after the measure. The bytes outlive the read.
class Reader {
 public:
  using Read = std::function<void()>;
  using SetUp = std::function<Read(const std::string& bytes)>;

  template <class F>
  Reader(F f) {  // implicit: a row names its read as a plain function
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const std::string&>>) {
      setUp_ = [f = std::move(f)](const std::string& bytes) -> Read { return [f, &bytes] { f(bytes); }; };
    } else {
      setUp_ = std::move(f);
    }
  }

  Read setUp(const std::string& bytes) const { return setUp_(bytes); }

 private:
  SetUp setUp_;
};

struct ReaderRow {
  std::string name;  // the reader and the shape, as a test name (letters, digits, underscores)
  size_t n;          // the first size handed to `input`
  // Crafted bytes of the row's shape, of about `size` bytes (their real size is what is measured).
  std::function<std::string(size_t size)> input;
  // Reads the bytes as the tree does; a refusal is as good as a success here, only what it cost counts.
  Reader read;
  // When memory runs out mid-read, a reader ends with its answer or its error, or lets the language's
  // error out to its caller (or the run loop's guard): std::bad_alloc, or std::system_error for a thread
  // that could not get its stack; never the process, never a hang, no other exception. The readers set
  // here (the image decoders, both JSON forms, the XML lists) end with their own error and let nothing
  // out.
  bool endsWithItsErrorWhenMemoryRunsOut = false;
};

// Adds rows to the table; call from a namespace-scope initialiser of a rows file.
bool add(std::vector<ReaderRow> rows);
const std::vector<ReaderRow>& rows();

void PrintTo(const ReaderRow& row, std::ostream* out);

}  // namespace outside_readers
