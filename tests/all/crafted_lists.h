#pragma once
// Binary property lists written by hand for the readers' table: the platform's writer never names
// one collection from several places, which is what a crafted file from another party does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace outside_readers {

inline void putBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One object: a marker with a count of four bytes after it.
inline std::string objectHead(int type, size_t count) {
  std::string o(1, static_cast<char>(type << 4 | 0x0F));
  o += '\x12';
  putBigEndian(o, count, 4);
  return o;
}

inline std::string asciiObject(std::string_view text) {
  return objectHead(0x5, text.size()).append(text);
}

inline std::string dataObject(std::string_view bytes) {
  return objectHead(0x4, bytes.size()).append(bytes);
}

// An array (0xA) or a dictionary (0xD, keys then objects) of references of one byte.
inline std::string collectionObject(int type, size_t count, const std::vector<size_t>& refs) {
  std::string o = objectHead(type, count);
  for (size_t r : refs) o += static_cast<char>(r);
  return o;
}

// An array of `count` references to one object.
inline std::string repeatingArray(size_t count, size_t ref) {
  return objectHead(0xA, count).append(count, static_cast<char>(ref));
}

// The binary property list `list` with the object at byte `at`, `length` bytes long, put in place of by
// `object`: the objects after it move, and the offset table is written again with offsets of eight bytes.
inline std::string withObjectReplaced(const std::string& list, size_t at, size_t length,
                                      std::string_view object) {
  auto bigEndian = [&](size_t from, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(list[from + i]);
    return value;
  };
  const size_t trailer = list.size() - 32;
  const size_t offsetSize = static_cast<unsigned char>(list[trailer + 6]);
  const uint64_t count = bigEndian(trailer + 8, 8);
  const uint64_t table = bigEndian(trailer + 24, 8);
  std::string out = list.substr(0, at);
  out += object;
  out.append(list, at + length, table - at - length);
  const uint64_t newTable = out.size();
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t offset = bigEndian(table + i * offsetSize, offsetSize);
    if (offset > at) offset = offset - length + object.size();
    putBigEndian(out, offset, 8);
  }
  out.append(6, '\0');
  out += '\x08';             // offsets of eight bytes
  out += list[trailer + 7];  // references as they were
  out.append(list, trailer + 8, 16);
  putBigEndian(out, newTable, 8);
  return out;
}

// The file of `objects` (fewer than 256, references of one byte), the first the root.
inline std::string binaryList(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const uint64_t table = out.size();
  for (uint64_t at : offsets) putBigEndian(out, at, 8);
  out.append(6, '\0');
  out += '\x08';  // offsets of eight bytes
  out += '\x01';  // references of one
  putBigEndian(out, objects.size(), 8);
  putBigEndian(out, 0, 8);
  putBigEndian(out, table, 8);
  return out;
}

}  // namespace outside_readers
