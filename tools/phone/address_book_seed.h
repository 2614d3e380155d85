#pragma once
// The contacts the headless phone's address book starts with: a contact with several numbers (one
// stored with hyphens), one without any name, two of the same name, names ending in digits and a
// contact without numbers, so the contact picker meets each case. Access is granted on asking.
// Main thread only.

#include <vector>

#include "platform/device/address_book.h"

namespace phone {

std::vector<device::Contact> seededContacts();
// Resets the address book and fills it with seededContacts().
void seedAddressBook();

}  // namespace phone
