/*
 * Feeds small templates from a map of file names to an Engine and compares the whole output. The
 * tests go from the notation itself to escaping by position, then to files that include, import or
 * wrap one another, functions added by the caller, and the error texts. Templates are addressed by
 * path without ".html", while messages about a fault in a source give the full file name and, for
 * most faults, the line. One Engine is also shared by several threads, which must all get the same
 * text.
 */
#include "platform/templates/Engine.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvex::templates {
namespace {

using Sources = std::map<std::string, std::string>;

// Each call builds its own Engine, so macros and variables of one case cannot reach the next.
std::string renderOne(const std::string& src, const json& data = json::object()) {
  Engine engine(Sources{{"page.html", src}});
  return engine.Render("page", data);
}

std::string errorOf(const std::function<void()>& fn) {
  try {
    // A different exception type is not caught here and fails the test, so this also checks that
    // errors leave the engine as TemplateError.
    fn();
  } catch (const TemplateError& e) {
    return e.what();
  }
  // Returned when fn succeeds, so a missing error shows up as a plain text difference.
  return "no error";
}

TEST(Engine, RendersTheNotation) {
  // Map is written with "pl" first, but a json object keeps its keys sorted, so the loop over it
  // gives "en" first.
  json data = {{"Name", "Anna"},
               {"Id", 5},
               {"Flag", false},
               {"List", {"a", "b", "c"}},
               {"Map", {{"pl", "polski"}, {"en", "English"}}},
               {"Vars", {{"MsgOk", "Saved"}}}};
  struct Case {
    const char* src;
    const char* out;
  } cases[] = {
      {"Hi {{ Name }}!", "Hi Anna!"},
      {"{{ Vars.MsgOk }}|{{ Vars['MsgOk'] }}|{{ Vars.Nothing }}", "Saved|Saved|"},
      {"{# not written #}x{#- trims -#}  y", "xy"},
      {"{% if Id == 5 %}five{% elif Id > 5 %}more{% else %}less{% endif %}", "five"},
      {"{% if Flag %}on{% elif not Flag and Id %}off{% endif %}", "off"},
      {"{% for x in List %}{{ loop.index }}{{ x }}{% if not loop.last %},{% endif %}{% endfor %}",
       "1a,2b,3c"},
      {"{% for k, v in Map %}{{ k }}={{ v }};{% endfor %}", "en=English;pl=polski;"},
      {"{% for x in Missing %}x{% else %}empty{% endfor %}", "empty"},
      {"{% set n = Id + 2 %}{{ n }} {{ Id - 7 }} {{ 'a' ~ Id }} {{ 'a' + 'b' }}", "7 -2 a5 ab"},
      {"{{ 'b' in List }}{{ 'z' in List }}{{ 'pl' in Map }}", "truefalsetrue"},
      {"{{ len(List) }} {{ eq(Id, 5) }} {{ ne(Id, 5) }} {{ lt(1, 2) }} {{ or(Flag, 'x') }}",
       "3 true false true x"},
      {"{% raw %}{{ Name }}{% endraw %}", "{{ Name }}"},
      {"a  {{- Name -}}  b", "aAnnab"},
      {"{% macro m(a, b=\"def\") %}[{{ a }}-{{ b }}]{% endmacro %}{{ m(1) }}{{ m(2, 'x') }}{{ m(3, b=Name) "
       "}}",
       "[1-def][2-x][3-Anna]"},
      {"{% macro outer(x) %}<{{ inner(x) }}>{% endmacro %}{% macro inner(y) %}{{ y }}{% endmacro %}{{ "
       "outer('q') }}",
       "<q>"},
      {"{{ {'k': [1, 2.5, null]} }}", "{&#34;k&#34;:[1,2.5,null]}"},
  };
  // Names that do not exist give empty text or an empty loop, not an error. A macro may call one
  // defined further down, and its arguments may go by position, by name or by default. A json
  // value written into HTML has its quotes escaped, hence the &#34; around k.
  for (const auto& c : cases) EXPECT_EQ(renderOne(c.src, data), c.out) << c.src;
}

TEST(Engine, EscapesEachValueForWhereItStands) {
  // Close holds a script end tag: written as it is into a script, it would end the element even
  // inside a string, because the HTML parser does not know JavaScript quotes.
  json data = {{"Msg", "<b>\"Hi\" & 'you'</b>"},
               {"Close", "x</script><script>alert(1)</script>"},
               {"On", true},
               {"Off", false},
               {"N", 12},
               {"L", {"a<", 1}}};
  struct Case {
    const char* src;
    const char* out;
  } cases[] = {
      {"<p>{{ Msg }}</p>", "<p>&lt;b&gt;&#34;Hi&#34; &amp; &#39;you&#39;&lt;/b&gt;</p>"},
      {"<a title=\"{{ Msg }}\" href='{{ Msg }}'>",
       "<a title=\"&lt;b&gt;&#34;Hi&#34; &amp; &#39;you&#39;&lt;/b&gt;\" "
       "href='&lt;b&gt;&#34;Hi&#34; &amp; &#39;you&#39;&lt;/b&gt;'>"},
      {"<script>var a = {{ Close }};</script>",
       "<script>var a = "
       "\"x\\u003C/script\\u003E\\u003Cscript\\u003Ealert(1)\\u003C/script\\u003E\";</script>"},
      {"<script>var m = {{ Msg }};</script>",
       "<script>var m = \"\\u003Cb\\u003E\\\"Hi\\\" \\u0026 \\u0027you\\u0027\\u003C/b\\u003E\";</script>"},
      {"<script>f({{ On }}, {{ Off }}, {{ Missing }}, {{ N }}, {{ L }})</script>",
       "<script>f(true, false, null, 12, [\"a\\u003C\",1])</script>"},
      {"<script>var s = 'say: {{ Msg }}'; var t = \"{{ Close }}\";</script>",
       "<script>var s = 'say: \\u003Cb\\u003E\\u0022Hi\\u0022 \\u0026 \\u0027you\\u0027\\u003C/b\\u003E'; "
       "var t = \"x\\u003C/script\\u003E\\u003Cscript\\u003Ealert(1)\\u003C/script\\u003E\";</script>"},
      {"<script>var s = `{{ Msg }}`;</script>{{ Msg }}",
       "<script>var s = `\\u003Cb\\u003E\\u0022Hi\\u0022 \\u0026 \\u0027you\\u0027\\u003C/b\\u003E`;</script>"
       "&lt;b&gt;&#34;Hi&#34; &amp; &#39;you&#39;&lt;/b&gt;"},
      {"<script>// it's {{ N }}\nvar q = \"a\\\"b\" + {{ N }};</script>",
       "<script>// it's 12\nvar q = \"a\\\"b\" + 12;</script>"},
      {"<script type=\"module\">import {x} from '/a.js'; x({{ N }});</script><p>{{ N }}</p>",
       "<script type=\"module\">import {x} from '/a.js'; x(12);</script><p>12</p>"},
      {"<!-- <script> -->{{ Msg }}", "<!-- <script> -->&lt;b&gt;&#34;Hi&#34; &amp; &#39;you&#39;&lt;/b&gt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderOne(c.src, data), c.out) << c.src;
}

TEST(Engine, IncludesTemplatesAndRawFilesRelativeToTheIncluder) {
  // A name is looked up from the folder of the file that uses it: "framework" in layouts/main is
  // layouts/framework.html. A leading slash starts at the root instead.
  Engine engine(Sources{
      {"layouts/main.html", "<html>{% include \"framework\" %}<main>{{ embed() }}</main></html>"},
      {"layouts/framework.html", "<head>{{ Title }}</head>"},
      {"blocks/upload.js", "const q = \"it's\"; // {{ not a template }}"},
      {"blocks/uploadLogo.html", "<script>{% include_raw \"upload.js\" %}\nvar n = {{ Title }};</script>"},
      {"mixins/element.html",
       "{% macro element(label, key, type=\"text\") %}<input id=\"{{ key }}_\" type=\"{{ type }}\">{% "
       "endmacro %}"},
      {"settings.html",
       "{% import \"mixins/element\" %}{{ element('L', 'name') }}{% include \"/blocks/uploadLogo.html\" %}"},
      {"notes.md", "# Notes"},
  });
  json data = {{"Title", "T<1>"}};
  // The page's output lands where the layout calls embed(), without being escaped again. The raw
  // file keeps its braces, and its apostrophe and line comment must not disturb what follows:
  // Title is still a bare script value there and gets its quotes, while in the head it is HTML
  // text.
  EXPECT_EQ(engine.Render("settings", data, "layouts/main"),
            "<html><head>T&lt;1&gt;</head><main><input id=\"name_\" type=\"text\">"
            "<script>const q = \"it's\"; // {{ not a template }}\nvar n = "
            "\"T\\u003C1\\u003E\";</script></main></html>");
  EXPECT_TRUE(engine.Has("layouts/framework"));
  // The Markdown file is among the sources but does not count as a template.
  EXPECT_FALSE(engine.Has("notes"));
}

TEST(Engine, ImportsChainsOfMacroFilesAndRendersFromManyThreadsAlike) {
  // The page reaches mixins/base twice, directly and through mixins/field; the second import must
  // not clash with the first.
  Engine engine(Sources{
      {"mixins/base.html", "{% macro label(t) %}<b>{{ t }}</b>{% endmacro %}"},
      {"mixins/field.html",
       "{% import \"base\" %}{% macro field(t, k) %}{{ label(t) }}<i>{{ k }}</i>{% endmacro %}"},
      {"page.html",
       "{% import \"mixins/field\" %}{% import \"mixins/base\" %}"
       "{% for n in Names %}{{ field(n, loop.index) }}{% endfor %}{{ label('end') }}"},
  });
  json data = {{"Names", {"a", "b<"}}};
  // Each text is escaped once: the output of label keeps its tags when field writes it, and "b<"
  // becomes b&lt;, not b&amp;lt;.
  const std::string expected = "<b>a</b><i>1</i><b>b&lt;</b><i>2</i><b>end</b>";
  EXPECT_EQ(engine.Render("page", data), expected);
  std::vector<std::thread> threads;
  // Atomic because the four threads add to it; each unequal result adds 1. Comparing inside the
  // threads keeps gtest out of them.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) wrong += engine.Render("page", data) != expected;
    });
  }
  // Joined before the count is read, and before the Engine and data that the threads use by
  // reference go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Engine, ReportsMissingTemplatesLayoutsAndEmbedOutsideALayout) {
  Engine engine(Sources{{"index.html", "x"}, {"layouts/main.html", "[{{ embed() }}]"}});
  EXPECT_EQ(engine.Render("index", {}, "layouts/main"), "[x]");
  EXPECT_EQ(errorOf([&] { engine.Render("settingss", {}, "layouts/main"); }),
            "render: template settingss does not exist");
  EXPECT_EQ(errorOf([&] { engine.Render("index", {}, "layouts/other"); }),
            "render: layout layouts/other does not exist");
  // A layout rendered as a page has nothing to embed, and that is an error, not an empty place.
  EXPECT_EQ(errorOf([&] { engine.Render("layouts/main", {}); }), "layout called unexpectedly.");
}

TEST(Engine, CallsRegisteredFunctionsAndPassesTheirFailure) {
  Engine engine(Sources{{"a.html", "{{ greet(Who) }}"}, {"b.html", "{{ boom() }}"}});
  engine.AddFunc("greet", [](const CallContext& ctx, std::vector<Value>& args) -> Value {
    // A function gets its evaluated arguments in args and can read the data given to Render
    // through ctx.Root(): Place is never passed in the call.
    return json("Hello, " + args.at(0).Text() + " of " + ctx.Root().value("Place", "") + "!");
  });
  engine.AddFunc("boom", [](const CallContext&, std::vector<Value>&) -> Value {
    throw std::runtime_error("No Language setup");
  });
  EXPECT_EQ(engine.Render("a", {{"Who", "Ola"}, {"Place", "Kraków"}}), "Hello, Ola of Kraków!");
  // The function threw a runtime_error, yet errorOf sees a TemplateError; the message passes
  // through as it was, with no template name or line before it.
  EXPECT_EQ(errorOf([&] { engine.Render("b", {}); }), "No Language setup");
}

TEST(Engine, RefusesFaultyTemplatesWithTheirPlace) {
  struct Case {
    const char* src;
    const char* error;
  } cases[] = {
      {"a\n{% if x %}", "template page.html:2: {% if %} without {% endif %}"},
      {"{{ nosuch(1) }}", "template page.html:1: function nosuch is not defined"},
      {"{% include \"gone\" %}", "template page.html:1: included file gone does not exist"},
      {"{% frobnicate %}", "template page.html:1: unknown tag \"frobnicate\""},
      {"{{ a + }}", "template page.html:1: unexpected \"end of expression\""},
      {"x {{ a", "template page.html:1: unclosed \"{{\""},
  };
  for (const auto& c : cases) {
    Engine engine(Sources{{"page.html", c.src}});
    // Load alone finds these faults, without data and without rendering, so even the call to an
    // unknown function is refused before a page is asked for. An unclosed tag is reported at the
    // line where it opens, here 2.
    EXPECT_EQ(errorOf([&] { engine.Load(); }), c.error) << c.src;
  }
  Engine selfInclude(Sources{{"loop.html", "{% include \"loop\" %}"}});
  // A file that includes itself would never finish expanding, so the chain is checked while
  // loading.
  EXPECT_EQ(errorOf([&] { selfInclude.Load(); }), "template loop.html: includes itself");
}

}  // namespace
}  // namespace quorvex::templates
