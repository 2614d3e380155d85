#include "platform/base/xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Events : base::XMLParserDelegate {
  std::vector<std::string> seen;
  void didStartElement(const std::string& name) override { seen.push_back("<" + name); }
  void didEndElement(const std::string& name) override { seen.push_back(">" + name); }
  void foundCharacters(std::string_view text) override { seen.push_back(std::string(text)); }
};

// A reply whose element carries attributes by the hundred thousand would cost libxml2 time in their
// square: it is refused at once (a quadratic read would outlast the test's time-out), and so is one
// that declares anything of its own. Ordinary documents read as before.
TEST(XMLParserTest, DocumentsOfQuadraticShapeAreRefusedAtOnce) {
  std::string many = "<a";
  for (size_t i = 0; many.size() < (size_t{4} << 20); ++i) many += " b" + std::to_string(i) + "=''";
  many += "/>";
  std::string declared = "<!DOCTYPE a [<!ATTLIST a b CDATA 'x'>]><a/>";
  for (const std::string* doc : {&many, &declared}) {
    Events events;
    base::XMLParser parser(*doc, events);
    EXPECT_FALSE(parser.parse());
    ASSERT_TRUE(parser.parserError());
    EXPECT_EQ(parser.parserError()->code(), static_cast<long>(base::XMLParserError::NotWellFormed));
    EXPECT_TRUE(events.seen.empty());
  }
  // libxml2 keeps every name in one table that stops growing: many different names over many
  // elements, attributes or references (a reference the document does not declare
  // makes it unreadable, but only after the parser read all of it).
  auto names = [](std::string_view before, std::string_view after) {
    std::string doc = "<r>";
    for (size_t i = 0; i <= base::kMaxXMLNames; ++i)
      doc += std::string(before) + std::to_string(i) + std::string(after);
    return doc + "</r>";
  };
  const std::string elements = names("<t", "/>"), attributes = names("<e a", "=''/>"),
                    references = names("&e", ";"), inValues = names("<e a='&e", ";'/>");
  for (const std::string& doc : {elements, attributes, references, inValues})
    EXPECT_TRUE(base::xmlShapeRefusal(doc)) << doc.substr(0, 20);
  // Many elements of few names, and many different texts, read.
  std::string big = "<plist><dict>";
  for (int i = 0; i < 20000; ++i) big += "<key>k" + std::to_string(i) + "</key><true/>";
  big += "</dict></plist>";
  EXPECT_EQ(base::xmlShapeRefusal(big), std::nullopt);
  Events events;
  base::XMLParser parser(R"(<?xml version="1.0"?><a x="1" y='>'><!-- <b c="" --><c>t</c></a>)", events);
  ASSERT_TRUE(parser.parse()) << parser.parserError()->localizedDescription();
  EXPECT_EQ(events.seen, (std::vector<std::string>{"<a", "<c", "t", ">c", ">a"}));
}

}  // namespace
