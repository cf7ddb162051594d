#include "xml/doctype.h"

#include <cstring>
#include <map>
#include <string>

#include "automation/unicode.h"
#include "xml/characters.h"
#include "xml/names.h"
#include "xml/reader_references.h"

namespace xml {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The bytes a name may hold: pugixml's test, ASCII name characters and every byte beyond ASCII;
// the name found is then checked by the XML rules.
bool IsNameByte(char c) {
  // Read as unsigned, since bytes beyond ASCII would be negative where char is signed and fail the
  // first test.
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
         b == '_' || b == ':' || b == '-' || b == '.';
}

bool IsPubidChar(char c) {
  // The zero byte is excluded first because strchr also finds the string's terminator and would
  // accept it.
  return c == ' ' || c == '\r' || c == '\n' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || (c != '\0' && std::strchr("-'()+,./:=?;!*#@$_%", c) != nullptr);
}

// An entity value's replacement text: its character references replaced by their characters
// (it holds no parameter entity reference, and general entity references are bypassed).
std::string ReplacementText(std::string_view literal) {
  std::string text;
  for (std::size_t at = 0; at < literal.size();) {
    if (literal.substr(at, 2) == "&#") {
      const CharacterReference reference = ParseCharacterReference(literal.substr(at));
      automation::AppendUtf8(reference.code_point, text);
      at += reference.length;
    } else {
      text += literal[at++];
    }
  }
  return text;
}

// The parameter entities the internal subset declares, by name; the first declaration of a
// name binds. An internal one's replacement text is checked the first time it is referred to
// between declarations, and only then; nothing it declares is ever applied.
struct ParameterEntity {
  enum class State { kUnchecked, kChecking, kComplete };
  bool external = false;
  std::string replacement;
  State state = State::kUnchecked;
};

struct SubsetState {
  std::map<std::string, ParameterEntity, std::less<>> parameter_entities;
  bool external_subset = false;
  bool standalone = false;
  bool internal_entity_referenced = false;
  int nesting = 0;
};

// A recursive-descent reader of the document type declaration; each step returns false and
// leaves the fault where the text stops following the grammar.
class DoctypeReader {
 public:
  DoctypeReader(std::string_view text, std::size_t at, SubsetState& subset)
      : text_(text), at_(at), subset_(subset) {}

  std::optional<DoctypeFault> Read() {
    if (Doctype()) return std::nullopt;
    return TheFault();
  }

  // The whole text as the replacement text of a parameter entity referred to between
  // declarations: markup declarations, parameter entity references and blanks, nothing else.
  std::optional<DoctypeFault> ReadReplacementText() {
    nested_ = true;
    if (Declarations(false)) return std::nullopt;
    return DoctypeFault{what_, fault_, kind_};
  }

 private:
  DoctypeFault TheFault() const {
    if (kind_ == DoctypeFault::kMalformed) {
      return {"Malformed document type declaration: " + what_, fault_, kind_};
    }
    return {what_, fault_, kind_};
  }

  // '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
  bool Doctype() {
    at_ += 9;
    if (!Blanks("expected a blank after <!DOCTYPE") ||
        !Name("the document type needs the root element's name")) {
      return false;
    }
    const bool blank = Blanks();
    if (blank && (Ahead("SYSTEM") || Ahead("PUBLIC"))) {
      if (!ExternalId(false)) return false;
      subset_.external_subset = true;
      Blanks();
    }
    if (Take('[')) {
      if (!InternalSubset()) return false;
      Blanks();
    }
    return Expect('>', "expected '>' to end it");
  }

  // (markupdecl | PEReference | S)* ']'
  bool InternalSubset() { return Declarations(true); }

  // (markupdecl | PEReference | S)*, up to the ']' that closes the internal subset or, in a
  // replacement text, to its end.
  bool Declarations(bool closed_by_bracket) {
    while (true) {
      Blanks();
      if (closed_by_bracket && Take(']')) return true;
      if (AtEnd()) {
        return closed_by_bracket ? Fault("the internal subset is not closed with ']'") : true;
      }
      if (Ahead("%")) {
        if (!ParameterEntityReference()) return false;
      } else if (Ahead("<!--")) {
        if (!Comment()) return false;
      } else if (Ahead("<?")) {
        if (!Instruction()) return false;
      } else if (Ahead("<!ELEMENT")) {
        if (!ElementDecl()) return false;
      } else if (Ahead("<!ATTLIST")) {
        if (!AttlistDecl()) return false;
      } else if (Ahead("<!ENTITY")) {
        if (!EntityDecl()) return false;
      } else if (Ahead("<!NOTATION")) {
        if (!NotationDecl()) return false;
      } else {
        return Fault(closed_by_bracket
                         ? "expected a markup declaration, a parameter entity reference or ']'"
                         : "expected a markup declaration or a parameter entity reference");
      }
    }
  }

  // '%' Name ';' between declarations: a declared internal entity's replacement text must be
  // complete markup declarations. An undeclared one is refused where nothing could declare it:
  // no external subset and no internal entity referred to before (or a standalone document).
  bool ParameterEntityReference() {
    const std::size_t start = at_++;
    if (!Name("expected a parameter entity's name")) return false;
    const std::string_view name = text_.substr(start + 1, at_ - start - 1);
    if (!Expect(';', "expected ';'")) return false;
    const auto found = subset_.parameter_entities.find(name);
    if (found == subset_.parameter_entities.end()) {
      if (subset_.standalone || (!subset_.external_subset && !subset_.internal_entity_referenced)) {
        at_ = start;
        return Fault("The parameter entity '" + std::string(name) + "' is not declared",
                     DoctypeFault::kUndeclaredParameterEntity);
      }
      return true;
    }
    ParameterEntity& entity = found->second;
    if (entity.external) return true;  // never fetched
    subset_.internal_entity_referenced = true;
    return CheckReplacementText(name, entity, start);
  }

  bool CheckReplacementText(std::string_view name, ParameterEntity& entity, std::size_t start) {
    using State = ParameterEntity::State;
    // Each level is a reader of its own: a chain of entities could nest past the stack.
    constexpr int kDeepest = 64;
    const std::string quoted = "The parameter entity '" + std::string(name) + "'";
    at_ = start;
    if (entity.state == State::kComplete) {
      at_ += name.size() + 2;
      return true;
    }
    if (entity.state == State::kChecking) {
      return Fault(quoted + " refers to itself", DoctypeFault::kMalformedParameterEntity);
    }
    if (subset_.nesting >= kDeepest) {
      return Fault(quoted + " nests parameter entities too deeply",
                   DoctypeFault::kMalformedParameterEntity);
    }
    entity.state = State::kChecking;
    ++subset_.nesting;
    const std::string replacement = entity.replacement;
    std::optional<DoctypeFault> inner =
        DoctypeReader(replacement, 0, subset_).ReadReplacementText();
    --subset_.nesting;
    if (inner) {
      // Told where the entity is referred to; a fault of form there is the entity's.
      if (inner->kind != DoctypeFault::kMalformed)
        return Fault(std::move(inner->what), inner->kind);
      return Fault(quoted + " is not complete markup declarations: " + inner->what,
                   DoctypeFault::kMalformedParameterEntity);
    }
    entity.state = State::kComplete;
    at_ += name.size() + 2;
    return true;
  }

  bool Comment() {
    // The search starts behind the opening mark, so "<!-->" does not close itself with its own
    // dashes.
    const std::size_t end = text_.find("-->", at_ + 4);
    if (end == kNpos) return Fault("a comment is not closed");
    const std::string_view body = text_.substr(at_ + 4, end - at_ - 4);
    const std::size_t dashes = body.find("--");
    if (dashes != kNpos || body.ends_with('-')) {
      // The cursor goes to the offending dash before the fault is recorded. In "<!--a--->" the
      // body is "a-", and the position is that of its last character.
      at_ += 4 + (dashes != kNpos ? dashes : body.size() - 1);
      return Fault("a comment may not hold '--' nor end with '-'");
    }
    at_ = end + 3;
    return true;
  }

  bool Instruction() {
    at_ += 2;
    const std::size_t target = at_;
    if (!Name("a processing instruction needs a target")) return false;
    const std::string_view name = text_.substr(target, at_ - target);
    // Setting bit 0x20 lowers ASCII letters, so "xml", "XML" and "Xml" are all refused, while a
    // longer target such as "xml-stylesheet" passes.
    if (name.size() == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
        (name[2] | 0x20) == 'l') {
      at_ = target;
      return Fault("the processing instruction target '" + std::string(name) + "' is reserved");
    }
    // The blank may be missing when the instruction ends right behind its target, as in "<?go?>".
    if (!Ahead("?>") && !Blanks()) return Fault("expected a blank or '?>' after the target");
    const std::size_t end = text_.find("?>", at_);
    if (end == kNpos) return Fault("a processing instruction is not closed");
    at_ = end + 2;
    return true;
  }

  // '<!ELEMENT' S Name S contentspec S? '>'
  bool ElementDecl() {
    at_ += 9;
    if (!Blanks("expected a blank after <!ELEMENT") || !Name("expected the element's name") ||
        !Blanks("expected a blank before the content")) {
      return false;
    }
    if (!Word("EMPTY") && !Word("ANY")) {
      // The opening parenthesis is consumed here because Mixed and Group both begin behind it, and
      // what follows it decides between them.
      if (!Expect('(', "expected EMPTY, ANY or '('")) return false;
      Blanks();
      if (Word("#PCDATA")) {
        if (!Mixed()) return false;
      } else if (!Group()) {
        return false;
      }
    }
    Blanks();
    return Expect('>', "expected '>' to end the element declaration");
  }

  // After '(' S? '#PCDATA': (S? '|' S? Name)* S? ')*' | S? ')'
  bool Mixed() {
    bool names = false;
    while (true) {
      Blanks();
      // With no names listed the star is optional, so both "(#PCDATA)" and "(#PCDATA)*" pass;
      // "(#PCDATA|a)" without a star is a fault.
      if (Take(')'))
        return names ? Expect('*', "a mixed content with names must end in ')*'")
                     : (Take('*'), true);
      if (!Expect('|', "expected '|' or ')'")) return false;
      Blanks();
      if (!Name("expected an element's name")) return false;
      names = true;
    }
  }

  // After '(' S?: cp ((S? '|' S? cp)+ | (S? ',' S? cp)*) S? ')' and an optional '?', '*', '+'.
  bool Group() {
    // Each level of parentheses is a call: a hostile document could nest them past the stack.
    constexpr int kDeepest = 256;
    // Counts the parentheses open at this moment, not those seen in total: groups side by side
    // reuse a level. The 257th nested level is refused.
    if (++depth_ > kDeepest) return Fault("the content model is nested too deeply");
    char separator = '\0';
    while (true) {
      if (Take('(')) {
        Blanks();
        // The nested call takes its own closing parenthesis and occurrence mark, so Occurrence is
        // called here for plain names alone.
        if (!Group()) return false;
      } else if (!Name("expected an element's name or '('")) {
        return false;
      } else {
        Occurrence();
      }
      Blanks();
      if (Take(')')) break;
      const char next = AtEnd() ? '\0' : text_[at_];
      // The first separator settles the kind of the group, and later ones must match it: "(a|b|c)"
      // passes, while "(a|b,c)" is a fault at the comma.
      if ((next != '|' && next != ',') || (separator != '\0' && next != separator)) {
        return Fault(separator == '\0' ? "expected '|', ',' or ')'"
                                       : std::string("expected '") + separator + "' or ')'");
      }
      separator = next;
      ++at_;
      Blanks();
    }
    Occurrence();
    // Not reached on a failure, which is harmless because a failure ends the whole reading.
    --depth_;
    return true;
  }

  void Occurrence() {
    if (!AtEnd() && (text_[at_] == '?' || text_[at_] == '*' || text_[at_] == '+')) ++at_;
  }

  // '<!ATTLIST' S Name (S Name S AttType S DefaultDecl)* S? '>'
  bool AttlistDecl() {
    at_ += 9;
    if (!Blanks("expected a blank after <!ATTLIST") || !Name("expected the element's name")) {
      return false;
    }
    while (true) {
      // The blank is remembered rather than demanded, because '>' may follow directly; another
      // attribute may not, so 'a CDATA "x"b' is a fault at b.
      const bool blank = Blanks();
      if (Take('>')) return true;
      if (!blank) return Fault("expected a blank before the attribute's name");
      if (!Name("expected an attribute's name or '>'") ||
          !Blanks("expected a blank before the attribute's type") || !AttType() ||
          !Blanks("expected a blank before the attribute's default") || !DefaultDecl()) {
        return false;
      }
    }
  }

  bool AttType() {
    for (const char* type :
         {"CDATA", "IDREFS", "IDREF", "ID", "ENTITIES", "ENTITY", "NMTOKENS", "NMTOKEN"}) {
      // Word refuses a match that a name byte follows, so "ID" does not swallow the start of
      // "IDREF", and the order of the list does not matter.
      if (Word(type)) return true;
    }
    const bool notation = Word("NOTATION");
    if (notation && !Blanks("expected a blank after NOTATION")) return false;
    if (!Expect('(', "expected an attribute type")) return false;
    while (true) {
      Blanks();
      // A notation type lists names, an enumeration lists name tokens, which may begin with a
      // digit.
      if (!(notation ? Name("expected a notation's name") : Token())) return false;
      Blanks();
      if (Take(')')) return true;
      if (!Expect('|', "expected '|' or ')'")) return false;
    }
  }

  bool DefaultDecl() {
    if (Word("#REQUIRED") || Word("#IMPLIED")) return true;
    // #FIXED demands a blank and then a literal; without the keyword the literal stands alone, and
    // the last line reads it in both cases.
    if (Word("#FIXED") && !Blanks("expected a blank after #FIXED")) return false;
    return Literal(true);
  }

  // '<!ENTITY' S ('%' S)? Name S (EntityValue | ExternalID NDataDecl?) S? '>'
  bool EntityDecl() {
    at_ += 8;
    if (!Blanks("expected a blank after <!ENTITY")) return false;
    const bool parameter = Take('%');
    if (parameter && !Blanks("expected a blank after '%'")) return false;
    const std::size_t name_start = at_;
    if (!Name("expected the entity's name")) return false;
    const std::string_view name = text_.substr(name_start, at_ - name_start);
    if (!Blanks("expected a blank after the name")) return false;
    ParameterEntity entity;
    if (Ahead("SYSTEM") || Ahead("PUBLIC")) {
      if (!ExternalId(false)) return false;
      if (system_literal_.find('#') != kNpos) {
        at_ = static_cast<std::size_t>(system_literal_.data() - text_.data());
        return Fault("An entity's system identifier may not hold a fragment ('#')",
                     DoctypeFault::kFragmentInSystemIdentifier);
      }
      entity.external = true;
      const bool blank = Blanks();
      if (blank && !parameter && Word("NDATA")) {
        if (!Blanks("expected a blank after NDATA") || !Name("expected a notation's name")) {
          return false;
        }
      }
    } else {
      const std::size_t literal_start = at_ + 1;
      if (!Literal(false)) return false;
      entity.replacement = ReplacementText(text_.substr(literal_start, at_ - 1 - literal_start));
    }
    Blanks();
    if (!Expect('>', "expected '>' to end the entity declaration")) return false;
    // What a replacement text declares is checked, not applied.
    if (parameter && !nested_) subset_.parameter_entities.try_emplace(std::string(name), entity);
    return true;
  }

  // '<!NOTATION' S Name S (ExternalID | 'PUBLIC' S PubidLiteral) S? '>'
  bool NotationDecl() {
    at_ += 10;
    if (!Blanks("expected a blank after <!NOTATION") || !Name("expected the notation's name") ||
        !Blanks("expected a blank after the name") || !ExternalId(true)) {
      return false;
    }
    Blanks();
    return Expect('>', "expected '>' to end the notation declaration");
  }

  // 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral; with `public_alone` the
  // system literal after a public one may be left out.
  bool ExternalId(bool public_alone) {
    if (Word("SYSTEM")) return Blanks("expected a blank after SYSTEM") && Quoted(nullptr);
    if (!Word("PUBLIC")) return Fault("expected SYSTEM or PUBLIC");
    if (!Blanks("expected a blank after PUBLIC") || !Quoted(IsPubidChar)) return false;
    const std::size_t before = at_;
    const bool blank = Blanks();
    if (public_alone && (AtEnd() || (text_[at_] != '"' && text_[at_] != '\''))) {
      // Only the public literal is there, so the cursor returns to its end and the blanks are left
      // to the caller.
      at_ = before;
      return true;
    }
    // A missing blank is reported only once the shorter form is ruled out: in an entity
    // declaration 'PUBLIC "a""b"' is a fault at the second literal.
    return (blank || Fault("expected a blank before the system literal")) && Quoted(nullptr);
  }

  bool Quoted(bool (*allowed)(char)) {
    if (AtEnd() || (text_[at_] != '"' && text_[at_] != '\'')) return Fault("expected a quote");
    const char quote = text_[at_++];
    const std::size_t end = text_.find(quote, at_);
    if (end == kNpos) return Fault("a literal is not closed");
    if (allowed == nullptr) system_literal_ = text_.substr(at_, end - at_);
    for (; at_ < end; ++at_) {
      if (allowed != nullptr && !allowed(text_[at_])) {
        return Fault("a public identifier may not hold this character");
      }
    }
    at_ = end + 1;
    return true;
  }

  // An attribute default (no '<', references allowed) or an entity value (no '%' but in a
  // reference to a parameter entity; references allowed). Only the predefined entities and
  // character references may be referred to, as everywhere in the document.
  bool Literal(bool attribute) {
    if (AtEnd() || (text_[at_] != '"' && text_[at_] != '\'')) return Fault("expected a quote");
    const char quote = text_[at_++];
    while (true) {
      if (AtEnd()) return Fault("a literal is not closed");
      const char c = text_[at_];
      if (c == quote) break;
      if (attribute && c == '<') return Fault("'<' is not allowed in an attribute default");
      if (!attribute && c == '%') {
        return Fault(
            "A parameter entity reference is not allowed inside a markup declaration of "
            "the internal subset",
            DoctypeFault::kParameterEntityInDeclaration);
      }
      if (c == '&') {
        if (!Reference(attribute)) return false;
        continue;
      }
      ++at_;
    }
    ++at_;
    return true;
  }

  // '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';' | '&' Name ';' | '%' Name ';'. An attribute default
  // is text of the document: there, as in an element's attributes, an entity must be predefined.
  // An entity value's references are only bypassed until the entity is used, which never comes.
  bool Reference(bool in_attribute) {
    const std::size_t start = at_++;
    if (text_[start] == '&' && Ahead("#")) {
      const CharacterReference reference = ParseCharacterReference(text_.substr(start));
      at_ = start;
      if (reference.length == 0) return Fault("malformed character reference");
      if (!IsXmlChar(reference.code_point)) {
        return Fault("a character reference stands for a character XML does not allow");
      }
      at_ += reference.length;
      return true;
    }
    if (!Name("a '&' or '%' must begin a reference") || !Take(';')) {
      at_ = start;
      return Fault("a '&' or '%' must begin a reference");
    }
    const std::string_view name = text_.substr(start + 1, at_ - start - 2);
    if (in_attribute && !IsPredefinedEntityName(name)) {
      at_ = start;
      return Fault(DescribeReferenceFault({0, name, ReferenceFault::kUnsupportedEntity}) +
                       " in an attribute default of the document type",
                   DoctypeFault::kUnsupportedEntity);
    }
    return true;
  }

  bool Name(const char* missing) {
    const std::size_t start = at_;
    while (!AtEnd() && IsNameByte(text_[at_]))
      ++at_;
    // The bytes are gathered loosely and then judged by IsValidName, so "1a" is collected whole
    // and refused, with the cursor back at its start.
    if (at_ == start || !IsValidName(text_.substr(start, at_ - start))) {
      at_ = start;
      return Fault(missing);
    }
    return true;
  }

  // Nmtoken: name characters, whatever the first.
  bool Token() {
    const std::size_t start = at_;
    while (!AtEnd() && IsNameByte(text_[at_]))
      ++at_;
    // The letter put in front takes the place of the first character, which has stricter rules in
    // a name: "1st" is tested as "a1st" and passes.
    if (at_ == start || !IsValidName("a" + std::string(text_.substr(start, at_ - start)))) {
      at_ = start;
      return Fault("expected a name token");
    }
    return true;
  }

  bool Word(std::string_view word) {
    if (!Ahead(word)) return false;
    const std::size_t end = at_ + word.size();
    // The word must end here: "EMPTY>" matches, "EMPTYX" does not. On false the cursor has not
    // moved and no fault is recorded, so callers can try another word.
    if (end < text_.size() && IsNameByte(text_[end])) return false;
    at_ = end;
    return true;
  }

  // Near the end substr yields a shorter piece that does not match. It throws when at_ is beyond
  // the text, so the cursor must not pass text_.size().
  bool Ahead(std::string_view what) const { return text_.substr(at_, what.size()) == what; }
  bool AtEnd() const { return at_ >= text_.size(); }
  bool Take(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Expect(char c, const char* missing) { return Take(c) || Fault(missing); }

  // With a message, at least one blank is required; without one the blanks are optional, and the
  // result merely tells whether there were some.
  bool Blanks(const char* missing = nullptr) {
    const std::size_t start = at_;
    while (!AtEnd() && IsBlank(text_[at_]))
      ++at_;
    if (at_ > start) return true;
    return missing == nullptr ? false : Fault(missing);
  }

  bool Fault(std::string what, DoctypeFault::Kind kind = DoctypeFault::kMalformed) {
    what_ = std::move(what);
    fault_ = at_;
    kind_ = kind;
    return false;
  }

  std::string_view text_;
  std::size_t at_;
  SubsetState& subset_;
  bool nested_ = false;              // reading a replacement text
  std::string_view system_literal_;  // the last one read, inside its quotes
  std::string what_;
  std::size_t fault_ = 0;
  DoctypeFault::Kind kind_ = DoctypeFault::kMalformed;
  int depth_ = 0;
};

}  // namespace

std::optional<DoctypeFault> CheckPrologDoctype(std::string_view text, std::size_t from,
                                               bool standalone) {
  std::size_t at = from;
  while (at < text.size()) {
    if (IsBlank(text[at])) {
      ++at;
    } else if (text.substr(at, 4) == "<!--") {
      const std::size_t end = text.find("-->", at + 4);
      if (end == kNpos) return std::nullopt;
      at = end + 3;
    } else if (text.substr(at, 2) == "<?") {
      const std::size_t end = text.find("?>", at + 2);
      if (end == kNpos) return std::nullopt;
      at = end + 2;
    } else if (text.substr(at, 9) == "<!DOCTYPE") {
      SubsetState subset;
      subset.standalone = standalone;
      return DoctypeReader(text, at, subset).Read();
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace xml
