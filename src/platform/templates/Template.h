#pragma once
// The compiled form of a template: a tree of nodes and expressions, made once by the compiler and
// only read while pages are rendered (from any number of threads at once).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/templates/Escape.h"
#include "platform/templates/Value.h"

namespace quorvex::templates {

class RenderState;

// What a template function may see of the render that calls it.
class CallContext {
 public:
  explicit CallContext(const json& root) : root_(root) {}
  // The render's data (the root value of the template).
  const json& Root() const { return root_; }

 private:
  const json& root_;
};

// A function that templates call by name. It throws (any std::exception) to fail the render with
// its message.
using Function = std::function<Value(const CallContext&, std::vector<Value>& args)>;

struct Macro;

struct Expr {
  enum class Kind { Literal, Var, Member, Index, Call, Unary, Binary, List, Map };
  enum class Target { Unresolved, Function, Macro, Builtin };
  Kind kind = Kind::Literal;
  json literal;
  std::string name;  // variable, member, called name or operator
  std::vector<std::unique_ptr<Expr>> args;
  std::vector<std::pair<std::string, std::unique_ptr<Expr>>> named;  // keyword arguments; map entries
  int line = 0;
  // Set when the template is linked: what a call calls.
  Target target = Target::Unresolved;
  const Function* function = nullptr;
  std::shared_ptr<const Macro> macro;
};
using ExprPtr = std::unique_ptr<Expr>;

struct Node {
  explicit Node(int line) : line(line) {}
  virtual ~Node() = default;
  virtual void Render(RenderState& state) const = 0;
  int line;
};
using NodePtr = std::unique_ptr<Node>;
using Body = std::vector<NodePtr>;

struct Macro {
  std::string name;
  std::string file;
  std::vector<std::pair<std::string, ExprPtr>> params;  // name and default (null: required)
  Body body;
};

struct Template {
  std::string name;  // path under the views folder without the extension
  std::string file;  // path under the views folder
  Body body;
  std::map<std::string, std::shared_ptr<const Macro>, std::less<>> macros;  // own and imported
};

}  // namespace quorvex::templates
