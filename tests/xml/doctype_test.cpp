// The internal subset's parameter entities and system identifiers, each case judged by libxml2
// too: the reader refuses exactly what libxml2 refuses, with a code and a reason of its own.
#include "xml/doctype.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <gtest/gtest.h>

#include <string>

#include "xml/document.h"
#include "xml/xml_test_support.h"

namespace xml {
namespace {

using namespace testing_support;
namespace code = parse_error_code;

// The variadic signature is the one libxml2 requires of a generic error handler. An empty body
// keeps its messages off stderr, where the refused inputs would otherwise fill the test output.
void IgnoreErrors(void*, const char*, ...) {}

// libxml2 without network, entity substitution or external subset, as the fuzz target runs it.
bool WellFormedForLibxml2(const std::string& text) {
  // Set before the context exists, because the silencing options below reach only a context that
  // has already been created.
  xmlSetGenericErrorFunc(nullptr, IgnoreErrors);
  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
  // Without a context there is no verdict to read, so this counts as a refusal.
  if (context == nullptr) return false;
  // XML_PARSE_HUGE lifts libxml2's built-in size and depth limits, so a refusal comes from the
  // grammar and not from a limit. The last two options silence errors and warnings but leave the
  // verdict unchanged.
  xmlCtxtUseOptions(context,
                    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseDocument(context);
  // The verdict is a field of the context, so it has to be copied out before the context is freed
  // below.
  const bool well_formed = context->wellFormed != 0;
  // xmlFreeParserCtxt does not free the tree the parser built. It is released here first, while
  // the context still holds the pointer to it; without this each call would leak a document.
  if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
  xmlFreeParserCtxt(context);
  return well_formed;
}

// One input with the verdict expected of the reader. The defaults let an accepted row stop after
// its code, while a refused row also gives the reason and the column.
struct Case {
  const char* name;
  std::string input;
  std::int32_t code;  // 0: accepted
  std::string reason = "";
  // Counted from 1. In "<!DOCTYPE r [%u;]>" the 13 characters up to and including '[' put the '%'
  // at 14. When the replacement text of an entity is at fault, the place is that of the reference
  // and not of the entity's value: for "garbage" it is 37, where "%e;" stands, although the value
  // begins at 28.
  std::uint32_t column = 0;  // on line 1
  // False marks a row where the two parsers are expected to differ.
  bool libxml2_agrees = true;
};

// Adding a case means adding a row. The reason is compared as a whole string, so rewording a
// message in the reader needs the same change here.
TEST(DoctypeSubset, ParameterEntitiesAndSystemIdentifiersAreJudgedAsLibxml2JudgesThem) {
  // Rows about entity 'e' build their expected text from these two beginnings and add the ending
  // that differs.
  const std::string kEntity = "The parameter entity 'e'";
  const std::string kNotComplete = kEntity + " is not complete markup declarations: ";
  // clang-format off
  const Case cases[] = {
      // A reference inside a markup declaration.
      {"in a general entity's value", "<!DOCTYPE r [<!ENTITY % e \"x\"><!ENTITY foo \"%e;\">]><r/>",
       code::kParameterEntityInDeclaration,
       "A parameter entity reference is not allowed inside a markup declaration of the internal "
       "subset.", 45},
      {"in a parameter entity's value",
       "<!DOCTYPE r [<!ENTITY % e1 \"x\"><!ENTITY % e2 \"a %e1;\">]><r/>",
       code::kParameterEntityInDeclaration,
       "A parameter entity reference is not allowed inside a markup declaration of the internal "
       "subset.", 49},
      {"'%' written as a reference in a value", "<!DOCTYPE r [<!ENTITY e \"&#37;x;\">]><r/>", 0},
      {"'%' in an attribute default", "<!DOCTYPE r [<!ATTLIST r a CDATA \"%x;\">]><r/>", 0},
      // System identifiers.
      {"a fragment in an entity's system identifier",
       "<!DOCTYPE r [<!ENTITY e SYSTEM \"foo#bar\">]><r/>", code::kFragmentInSystemIdentifier,
       "An entity's system identifier may not hold a fragment ('#').", 33},
      {"a fragment in a parameter entity's system identifier",
       "<!DOCTYPE r [<!ENTITY % e PUBLIC \"p\" 'foo#'>]><r/>", code::kFragmentInSystemIdentifier,
       "An entity's system identifier may not hold a fragment ('#').", 39},
      {"a fragment in the document type's system identifier",
       "<!DOCTYPE r SYSTEM \"foo#bar\"><r/>", 0},
      {"a fragment in a notation's system identifier",
       "<!DOCTYPE r [<!NOTATION n SYSTEM \"foo#bar\">]><r/>", 0},
      // References between declarations.
      {"complete declarations", "<!DOCTYPE r [<!ENTITY % e \"<!ELEMENT r ANY> <!-- c -->\">%e;]><r/>",
       0},
      {"complete declarations written with references",
       "<!DOCTYPE r [<!ENTITY % e \"<!ATTLIST r a CDATA &#34;x&#34;>\">%e;]><r/>", 0},
      // libxml2 refuses a second reference to the same entity; XML 1.0 allows any number.
      {"complete declarations referred to twice",
       "<!DOCTYPE r [<!ENTITY % e \"<!ELEMENT r ANY>\">%e; %e;]><r/>", 0, "", 0, false},
      {"an entity that declares another, which is not applied",
       "<!DOCTYPE r [<!ENTITY % e \"<!ENTITY &#37; f '<!ELEMENT r ANY>'>\">%e;%f;]><r/>", 0},
      {"an external entity, never fetched", "<!DOCTYPE r [<!ENTITY % e SYSTEM \"x.dtd\">%e;]><r/>",
       0},
      {"text that is no declaration", "<!DOCTYPE r [<!ENTITY % e \"garbage\">%e;]><r/>",
       code::kMalformedParameterEntity,
       kNotComplete + "expected a markup declaration or a parameter entity reference.", 37},
      {"a declaration cut at the entity's end",
       "<!DOCTYPE r [<!ENTITY % e \"<!ELEMENT r\">%e; ANY>]><r/>", code::kMalformedParameterEntity,
       kNotComplete + "expected a blank before the content.", 41},
      {"a ']' that would close the subset", "<!DOCTYPE r [<!ENTITY % e \"]>\">%e;]><r/>",
       code::kMalformedParameterEntity,
       kNotComplete + "expected a markup declaration or a parameter entity reference.", 32},
      {"the first declaration binds",
       "<!DOCTYPE r [<!ENTITY % e \"<!ELEMENT r ANY>\"><!ENTITY % e \"garbage\">%e;]><r/>", 0},
      {"an entity that refers to itself", "<!DOCTYPE r [<!ENTITY % e \"&#37;e;\">%e;]><r/>",
       code::kMalformedParameterEntity, kEntity + " refers to itself.", 37},
      {"entities that refer to each other",
       "<!DOCTYPE r [<!ENTITY % e \"&#37;f;\"><!ENTITY % f \"&#37;e;\">%e;]><r/>",
       code::kMalformedParameterEntity, kEntity + " refers to itself.", 60},
      {"an entity through another",
       "<!DOCTYPE r [<!ENTITY % e \"<!ELEMENT r ANY>\"><!ENTITY % f \"&#37;e;\">%f;]><r/>", 0},
      // A reference to no declared entity.
      {"nothing declared, no external subset", "<!DOCTYPE r [%u;]><r/>",
       code::kUndeclaredParameterEntity, "The parameter entity 'u' is not declared.", 14},
      {"after an external entity only", "<!DOCTYPE r [<!ENTITY % e SYSTEM \"x.dtd\">%e;%u;]><r/>",
       code::kUndeclaredParameterEntity, "The parameter entity 'u' is not declared.", 45},
      {"with an external subset", "<!DOCTYPE r SYSTEM \"x.dtd\" [%u;]><r/>", 0},
      {"with an external subset, standalone",
       "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE r SYSTEM \"x.dtd\" [%u;]><r/>",
       code::kUndeclaredParameterEntity, "The parameter entity 'u' is not declared.", 67},
      {"after an internal entity was referred to", "<!DOCTYPE r [<!ENTITY % e \"\">%e;%u;]><r/>",
       0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    // LoadBuffer reports a refusal through its result, and the details are read from the document
    // afterwards.
    const bool accepted = doc.LoadBuffer(c.input);
    // Compares agreement, not acceptance. For the entity referred to twice, the reader accepts and
    // libxml2 refuses, so the left side is false and matches the row's false. Should libxml2 begin
    // to accept that input, the row would fail and ask for an update.
    EXPECT_EQ(accepted == WellFormedForLibxml2(c.input), c.libxml2_agrees)
        << "libxml2 judges it otherwise";
    // An accepted row has no error to inspect, so the loop moves on to the next one.
    if (c.code == 0) {
      EXPECT_TRUE(accepted) << ReasonOf(doc);
      continue;
    }
    // The checks below describe a refusal and mean nothing after a successful parse. A failure
    // here ends the whole test, so later rows are not run.
    ASSERT_FALSE(accepted);
    const ParseError& error = doc.GetParseError();
    EXPECT_EQ(error.error_code, c.code) << ReasonOf(doc);
    EXPECT_EQ(ReasonOf(doc), c.reason);
    EXPECT_EQ(error.line, 1u);
    EXPECT_EQ(error.column, c.column);
  }
}

// A chain of entities each referring to the next is checked once per entity, not once per path:
// 30 entities each referring twice to the next would be 2^30 checks otherwise. A chain too deep
// to follow is refused, not followed off the stack.
TEST(DoctypeSubset, ReferencesAreCheckedOnceAndNestingIsBounded) {
  // Builds entities e0 to e(length - 1) and refers to the last one. Only e0 holds a declaration.
  // For length 2 the subset is: e0 = "<!ELEMENT r ANY>", e1 = "&#37;e0;&#37;e0;", then %e1;.
  const auto chain = [](int length) {
    std::string text = "<!DOCTYPE r [<!ENTITY % e0 \"<!ELEMENT r ANY>\">";
    for (int i = 1; i < length; ++i) {
      // The '%' is written as a character reference because a plain parameter entity reference
      // inside a declaration is refused in the internal subset, which would end the test for
      // another reason.
      const std::string previous = "&#37;e" + std::to_string(i - 1) + ";";
      text += "<!ENTITY % e" + std::to_string(i) + " \"" + previous + previous + "\">";
    }
    return text + "%e" + std::to_string(length - 1) + ";]><r/>";
  };
  Document doc;
  // Following each path would make 1 + 2 + 4 + ... + 2^29 visits from e29 down to e0, so a reader
  // that does not remember checked entities would in effect hang here instead of failing.
  EXPECT_TRUE(doc.LoadBuffer(chain(30))) << ReasonOf(doc);
  EXPECT_FALSE(doc.LoadBuffer(chain(1000)));
  EXPECT_EQ(doc.GetParseError().error_code, code::kMalformedParameterEntity);
  // The walk starts at e999, the last entity, and goes down. Being refused at e935 means that 64
  // entities, e999 to e936, were already open. A different depth limit would change the name in
  // this message.
  EXPECT_EQ(ReasonOf(doc), "The parameter entity 'e935' nests parameter entities too deeply.");
}

}  // namespace
}  // namespace xml
