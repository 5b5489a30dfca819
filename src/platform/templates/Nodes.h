/*
 * Gives each template construct a node that holds its compiled expressions and child bodies and
 * writes its output through a RenderState. Rendering walks these nodes recursively through the
 * virtual Render, which is const, so everything that changes during a render belongs in
 * RenderState and not in a node.
 */
#pragma once
// The node kinds of a compiled template. Their Render members live in Render.cpp.

#include <string>
#include <utility>
#include <vector>

#include "platform/templates/Template.h"

namespace quorvex::templates {

struct TextNode : Node {
  TextNode(int line, std::string text) : Node(line), text(std::move(text)) {}
  void Render(RenderState& state) const override;
  std::string text;
};

struct OutputNode : Node {
  OutputNode(int line, ExprPtr expr, EscapeContext context)
      : Node(line), expr(std::move(expr)), context(context) {}
  void Render(RenderState& state) const override;
  ExprPtr expr;
  EscapeContext context;
};

struct IfNode : Node {
  using Node::Node;
  void Render(RenderState& state) const override;
  // Tried in order; the first condition that is truthy selects its body and the later conditions
  // are not evaluated.
  std::vector<std::pair<ExprPtr, Body>> branches;
  Body otherwise;
};

struct ForNode : Node {
  using Node::Node;
  void Render(RenderState& state) const override;
  std::string keyVar;  // empty unless two names are given
  // With a single name, this receives the element of a list but the key of a map.
  std::string valueVar;
  ExprPtr list;
  Body body;
  Body otherwise;  // rendered when the list is empty
};

struct SetNode : Node {
  SetNode(int line, std::string name, ExprPtr expr)
      : Node(line), name(std::move(name)), expr(std::move(expr)) {}
  void Render(RenderState& state) const override;
  std::string name;
  ExprPtr expr;
};

struct IncludeNode : Node {
  IncludeNode(int line, std::shared_ptr<const Template> target) : Node(line), target(std::move(target)) {}
  void Render(RenderState& state) const override;
  std::shared_ptr<const Template> target;
};

}  // namespace quorvex::templates
