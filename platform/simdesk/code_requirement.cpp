// Parsing and evaluation of code requirements.
#include "platform/simdesk/code_requirement.h"

#include <cctype>
#include <vector>

namespace mervanto::simdesk {

// Turns requirement text into an immutable tree and checks a signing identity against it.
// CodeRequirement::parse runs tokenize and then Parser, whose parseOr, parseAnd and parsePrimary
// call one another in order of precedence; a failure at any stage refuses the whole text. evaluate
// then walks the tree recursively. The leafTeam and identifier nodes keep the text to compare in
// value, while both and either use left and right, which the parser makes non-null there.
struct CodeRequirement::Node {
  enum class Kind { anchorAppleGeneric, leafTeam, identifier, both, either };
  Kind kind;
  std::string value;
  std::shared_ptr<const Node> left;
  std::shared_ptr<const Node> right;
};

namespace {

using Node = CodeRequirement::Node;

// Caps the depth of long chains: the shortest operand, identifier "x", takes two tokens and each
// operator one more, so 1024 tokens hold at most 341 operands and 340 joining nodes.
constexpr size_t kMaxTokens = 1024;
using NodePtr = std::shared_ptr<const Node>;

struct Token {
  enum class Kind { word, string, symbol };
  Kind kind;
  std::string text;
};

// The dot counts as part of a word, so subject.OU arrives as a single token. The cast is needed
// because isalnum is undefined for negative char values.
bool isWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
}

std::optional<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '=') {
      tokens.push_back({Token::Kind::symbol, std::string(1, c)});
      ++i;
    } else if (c == '"') {
      std::string value;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char d = text[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // A backslash may only precede a quote or another backslash, and the pair adds one
        // character: "a\"b" yields a"b.
        if (d == '\\') {
          if (i == text.size()) return std::nullopt;
          d = text[i++];
          if (d != '"' && d != '\\') return std::nullopt;
        }
        value += d;
      }
      if (!closed) return std::nullopt;
      tokens.push_back({Token::Kind::string, std::move(value)});
    } else if (isWordCharacter(c)) {
      // Takes the longest run of word characters, so order is one word and not the operator or
      // followed by der.
      size_t start = i;
      while (i < text.size() && isWordCharacter(text[i]))
        ++i;
      tokens.push_back({Token::Kind::word, std::string(text.substr(start, i - start))});
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

// Recursive descent over the tokens; every method answers null on a syntax error.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  NodePtr parseAll() {
    NodePtr root = parseOr(0);
    // Leftover tokens are an error: in `identifier "a" identifier "b"` the first operand parses,
    // but position_ stops at 2 of 4.
    if (!root || position_ != tokens_.size()) return nullptr;
    return root;
  }

 private:
  // Deeper nesting than this is refused rather than risking the stack.
  static constexpr int kMaxDepth = 64;

  bool atWord(std::string_view word) const {
    return position_ < tokens_.size() && tokens_[position_].kind == Token::Kind::word &&
           tokens_[position_].text == word;
  }
  bool atSymbol(std::string_view symbol) const {
    return position_ < tokens_.size() && tokens_[position_].kind == Token::Kind::symbol &&
           tokens_[position_].text == symbol;
  }
  // Consumes the token only on a match. A failure halfway through a construct needs no rewind,
  // because null ends the whole parse.
  bool acceptWord(std::string_view word) {
    if (!atWord(word)) return false;
    ++position_;
    return true;
  }
  bool acceptSymbol(std::string_view symbol) {
    if (!atSymbol(symbol)) return false;
    ++position_;
    return true;
  }
  std::optional<std::string> acceptString() {
    if (position_ >= tokens_.size() || tokens_[position_].kind != Token::Kind::string) {
      return std::nullopt;
    }
    return tokens_[position_++].text;
  }

  NodePtr parseOr(int depth) {
    NodePtr left = parseAnd(depth);
    while (left && acceptWord("or")) {
      NodePtr right = parseAnd(depth);
      if (!right) return nullptr;
      // Chains group to the left: a or b or c becomes either(either(a, b), c). Operands come from
      // parseAnd, so a or b and c becomes either(a, both(b, c)).
      left = std::make_shared<Node>(Node{Node::Kind::either, {}, left, right});
    }
    return left;
  }

  NodePtr parseAnd(int depth) {
    NodePtr left = parsePrimary(depth);
    while (left && acceptWord("and")) {
      NodePtr right = parsePrimary(depth);
      if (!right) return nullptr;
      left = std::make_shared<Node>(Node{Node::Kind::both, {}, left, right});
    }
    return left;
  }

  NodePtr parsePrimary(int depth) {
    if (acceptSymbol("(")) {
      // The outermost parenthesis is met at depth 0, so 64 levels are accepted and the 65th is
      // refused.
      if (depth >= kMaxDepth) return nullptr;
      NodePtr inner = parseOr(depth + 1);
      if (!inner || !acceptSymbol(")")) return nullptr;
      return inner;
    }
    if (acceptWord("anchor")) {
      if (!acceptWord("apple") || !acceptWord("generic")) return nullptr;
      return std::make_shared<Node>(Node{Node::Kind::anchorAppleGeneric, {}, nullptr, nullptr});
    }
    if (acceptWord("certificate")) {
      if (!acceptWord("leaf") || !acceptSymbol("[") || !acceptWord("subject.OU") ||
          !acceptSymbol("]") || !acceptSymbol("=")) {
        return nullptr;
      }
      auto value = acceptString();
      if (!value) return nullptr;
      return std::make_shared<Node>(Node{Node::Kind::leafTeam, *value, nullptr, nullptr});
    }
    if (acceptWord("identifier")) {
      // The equals sign is optional in this construct, so the result is not checked.
      acceptSymbol("=");
      auto value = acceptString();
      if (!value) return nullptr;
      return std::make_shared<Node>(Node{Node::Kind::identifier, *value, nullptr, nullptr});
    }
    return nullptr;
  }

  std::vector<Token> tokens_;
  size_t position_ = 0;
};

bool evaluate(const Node& node, const SigningIdentity& identity) {
  switch (node.kind) {
    case Node::Kind::anchorAppleGeneric:
      return identity.anchor == SigningAnchor::appleGeneric;
    // An absent teamIdentifier compares unequal to every string, even an empty one, so it cannot
    // satisfy this node.
    case Node::Kind::leafTeam:
      // Ad hoc code has no certificate chain, hence no leaf to compare.
      return identity.anchor != SigningAnchor::none && identity.teamIdentifier == node.value;
    case Node::Kind::identifier:
      return identity.identifier == node.value;
    case Node::Kind::both:
      return evaluate(*node.left, identity) && evaluate(*node.right, identity);
    case Node::Kind::either:
      return evaluate(*node.left, identity) || evaluate(*node.right, identity);
  }
  return false;
}

}  // namespace

std::optional<CodeRequirement> CodeRequirement::parse(std::string_view text) {
  auto tokens = tokenize(text);
  // A bound on the size keeps evaluation and destruction of the tree shallow.
  if (!tokens || tokens->size() > kMaxTokens) return std::nullopt;
  NodePtr root = Parser(std::move(*tokens)).parseAll();
  if (!root) return std::nullopt;
  // The root is non-null here, which isSatisfiedBy relies on when it dereferences root_.
  return CodeRequirement(std::move(root));
}

bool CodeRequirement::isSatisfiedBy(const SigningIdentity& identity) const {
  return evaluate(*root_, identity);
}

}  // namespace mervanto::simdesk
