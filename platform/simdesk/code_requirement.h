// Code requirements of the simulated desktop: a parser for the requirement language
// subset the programs use and its evaluation against a signing identity.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mervanto::simdesk {

// What signed an executable.
enum class SigningAnchor {
  none,          // ad hoc or not anchored in a known certificate authority
  appleGeneric,  // a certificate issued by the platform vendor to a developer
};

struct SigningIdentity {
  std::string identifier;
  // The organisational unit of the leaf certificate's subject; none when ad hoc.
  std::optional<std::string> teamIdentifier;
  SigningAnchor anchor = SigningAnchor::none;
};

// A compiled requirement. Understands
//   anchor apple generic
//   certificate leaf[subject.OU] = "..."
//   identifier "..."   (also identifier = "...")
// joined by `and` (binding tighter) and `or`, with parentheses. Strings are quoted;
// inside them \" and \\ stand for " and \.
class CodeRequirement {
 public:
  // Nothing when `text` is not a requirement of that language.
  static std::optional<CodeRequirement> parse(std::string_view text);

  bool isSatisfiedBy(const SigningIdentity& identity) const;

  struct Node;

 private:
  explicit CodeRequirement(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
  std::shared_ptr<const Node> root_;
};

}  // namespace mervanto::simdesk
