/*
 * Builds a fixed contact list and loads it into the shared address book, after resetting it, with
 * access requests answered as granted.
 */
#include "tools/phone/address_book_seed.h"

namespace phone {

std::vector<device::Contact> seededContacts() {
  return {
      {"三", "张", {{"mobile", "138-0013-8000"}, {"home", "010-6552-0000"}, {"work", "13900139000"}}},
      {"", "", {{"mobile", "13700137000"}}},
      {"三", "张", {{"mobile", "13600136000"}}},
      {"12", "Room ", {{"mobile", "13500135000"}}},
      {"", "10086", {{"mobile", "10086"}}},
      {"Nobody", "", {}},
  };
}

void seedAddressBook() {
  auto& book = device::AddressBook::shared();
  // Reset comes before the contacts and the access answer are set, so nothing from an earlier
  // seeding stays behind.
  book.reset();
  book.setContacts(seededContacts());
  book.setAccessAnswer(true);
}

}  // namespace phone
