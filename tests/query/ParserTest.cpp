// The NodePath parser: what each kind of path parses to, the four error
// messages, and hostile texts.
#include "query/ExpressParse.h"
#include "support/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace linkvane {
namespace {

/// A step as one line:
/// Kind|Name|Index|ChildrenOnly|AllMatches|Func|Tag|MaskText|Argument|LeftOp|LeftValue|RightOp|RightValue
std::string Render(const TNodePathStep& s) {
    // Joins every field of a step and of its condition with "|" in one fixed order. A whole step
    // is then checked by one string comparison, and a failure shows which field differs.
    const TSelectCondition& c = s.Condition;
    // The vocabulary functions turn enum codes into their identifier names, such as "nkTag",
    // "sfPosText" and "opGT", which is how the expected lines spell them.
    return std::string(NodeKindName(s.Kind)) + "|" + s.Name + "|" + std::to_string(s.Index) + "|" +
           (s.ChildrenOnly ? "1" : "0") + "|" + (s.AllMatches ? "1" : "0") + "|" +
           std::string(SelectFunctionName(c.Func)) + "|" + c.Tag + "|" + c.MaskText + "|" +
           c.Argument + "|" + std::string(CompareOpName(c.LeftOp)) + "|" +
           std::to_string(c.LeftValue) + "|" + std::string(CompareOpName(c.RightOp)) + "|" +
           std::to_string(c.RightValue);
}

// Parses the text, expects success and renders the used steps in order. An empty or dot-only text
// gives an empty list.
std::vector<std::string> Parse(const std::string& text) {
    TNodePath path;
    EXPECT_TRUE(ParseNodePath(path, text));
    std::vector<std::string> lines;
    // Steps is a fixed array, and CountSteps gives the number of steps in use, so only that prefix
    // is rendered.
    for (int i = 0; i < CountSteps(path); ++i) {
        lines.push_back(Render(path.Steps[i]));
    }
    // The array has a slot at index MaxNodePathSteps, past the last step a path may use. It must
    // stay nkNone after every parse, including a ten-step one.
    EXPECT_EQ(path.Steps[MaxNodePathSteps].Kind, nkNone);
    return lines;
}

// One text that must parse, and the rendered lines expected for its steps. Name also becomes the
// test instance's name.
struct ValidCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Steps;
};

// gtest finds this PrintTo by argument-dependent lookup and prints a failing parameter by its name
// instead of dumping its bytes.
void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << c.Name;
}

class ParseValidTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ParseValidTest, Steps) {
    const ValidCase& c = GetParam();
    // With no condition, a step renders sfNone, opGT 0 and opLT 1000. A single comparison keeps
    // LeftOp opGT and takes RightOp and RightValue from the text. Only the exact text ">0" also
    // sets LeftValue to -1, so "PosText('x')>00" renders opGT|0|opGT|0, while "Depth=1" renders
    // opGT|0|opEQ|1.
    EXPECT_EQ(Parse(c.Text), c.Steps) << c.Text;
}

// A plain tag step with no condition and no index, as the last step.
const std::string PlainA = "nkTag|A|0|0|1|sfNone||||opGT|0|opLT|1000";

// "[n]" gives Index n-1 with ChildrenOnly 1, and "[n#]" gives Index n-1 with ChildrenOnly 0:
// "TABLE[2#]" renders 1|0, and "[0x2]" renders 1|1. A step without an index has AllMatches 1 only
// when it is the last step, except for the exact word "BODY" and for HEAD; lower-case "body" still
// means all. Collection and navigation steps ignore any index. Names are upper-cased, but tag
// arguments keep their case in Tag. Instance names come from Name, so every Name must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseValidTest,
    ::testing::Values(
        ValidCase{"NextPageByText",
                  ".A(PosText('next')<10)[1#]",
                  {"nkTag|A|0|0|0|sfPosText|||next|opGT|0|opLT|10"}},
        ValidCase{"NextPageByHtmlGreaterThanZero",
                  ".A(PosHTML('class=next')>0)[1#]",
                  {"nkTag|A|0|0|0|sfPosHTML|||class=next|opGT|-1|opGT|0"}},
        ValidCase{"DialogPath",
                  ".a(PosText('Weiter')>0)[1#]",
                  {"nkTag|A|0|0|0|sfPosText|||Weiter|opGT|-1|opGT|0"}},
        ValidCase{"IndexesAndLastStepAll",
                  "TABLE[2#].TR[3].TD",
                  {"nkTag|TABLE|1|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|TR|2|1|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|TD|0|0|1|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"IntermediateStepWithoutIndexTakesFirst",
                  "TABLE.TD[1]",
                  {"nkTag|TABLE|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|TD|0|1|0|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{
            "BodyExactlyIsOneElement", "BODY", {"nkTag|BODY|0|0|0|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{
            "BodyOtherSpellingIsAll", "body", {"nkTag|BODY|0|0|1|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"HeadExactly",
                  "HTML.HEAD",
                  {"nkTag|HTML|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|HEAD|0|0|0|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"DepthRange", "TD(2<Depth<=3)", {"nkTag|TD|0|0|1|sfDepth||||opGT|2|opLE|3"}},
        ValidCase{"DepthLowerBoundInclusive",
                  "TD(0<=depth<>4)",
                  {"nkTag|TD|0|0|1|sfDepth||||opGE|0|opNE|4"}},
        ValidCase{"DepthSingle", "TD(Depth=1)", {"nkTag|TD|0|0|1|sfDepth||||opGT|0|opEQ|1"}},
        ValidCase{"DepthAsCall", "TD(Depth('x')>=2)", {"nkTag|TD|0|0|1|sfDepth|||x|opGT|0|opGE|2"}},
        ValidCase{"UrlMaskCondition",
                  "TD(URLMask('*.pdf')>0)",
                  {"nkTag|TD|0|0|1|sfURLMask|||*.pdf|opGT|-1|opGT|0"}},
        ValidCase{"PatternCondition",
                  "TD(Pattern('x')=1)",
                  {"nkTag|TD|0|0|1|sfPattern|||x|opGT|0|opEQ|1"}},
        ValidCase{"PosPropertyDoubleQuotes",
                  "A( posproperty ( \"href=\" ) >= 5 )",
                  {"nkTag|A|0|0|1|sfPosProperty|||href=|opGT|0|opGE|5"}},
        ValidCase{"QuotesInsideArgumentStay",
                  "A(PosText('it\"s')>0)",
                  {"nkTag|A|0|0|1|sfPosText|||it\"s|opGT|-1|opGT|0"}},
        ValidCase{"EmptyQuotedArgument",
                  "A(PosText('')>0)",
                  {"nkTag|A|0|0|1|sfPosText||||opGT|-1|opGT|0"}},
        ValidCase{"OperatorInsideParenthesesIgnored",
                  "A(PosText('a<b')<3)",
                  {"nkTag|A|0|0|1|sfPosText|||a<b|opGT|0|opLT|3"}},
        ValidCase{"HexAndSignedValues",
                  "A(-5<PosText('x')<$10)[0x2]",
                  {"nkTag|A|1|1|0|sfPosText|||x|opGT|-5|opLT|16"}},
        ValidCase{"ZeroWrittenOtherwiseIsNotZero",
                  "A(PosText('x')>00)",
                  {"nkTag|A|0|0|1|sfPosText|||x|opGT|0|opGT|0"}},
        ValidCase{"CollectionWord",
                  "LINKS('*')",
                  {"nkCollection|LINKS|0|0|0|sfURLMask|A|*||opGT|0|opLT|1000"}},
        ValidCase{"CollectionAfterEquals",
                  "images(src='*.jpg')",
                  {"nkCollection|IMAGES|0|0|0|sfURLMask|IMG|*.jpg||opGT|0|opLT|1000"}},
        ValidCase{"CollectionIndexIgnored",
                  "EMBEDS(\"*swf\")[3]",
                  {"nkCollection|EMBEDS|0|0|0|sfURLMask|EMBED|*swf||opGT|0|opLT|1000"}},
        ValidCase{"ShortNavigationArgumentIsEmptyTag",
                  "PARENTNODE(TD)",
                  {"nkParentNode|PARENTNODE|0|0|0|sfTagName||||opGT|0|opLT|1000"}},
        ValidCase{"NavigationTagForms",
                  "PARENTNODE(TagName='TABLE').PREVIOUSNODE('table').NEXTNODE(table)",
                  {"nkParentNode|PARENTNODE|0|0|0|sfTagName|TABLE|||opGT|0|opLT|1000",
                   "nkPreviousNode|PREVIOUSNODE|0|0|0|sfTagName|table|||opGT|0|opLT|1000",
                   "nkNextNode|NEXTNODE|0|0|0|sfTagName|table|||opGT|0|opLT|1000"}},
        ValidCase{"NavigationWithoutArgumentIndexIgnored",
                  "FirstChildNode[4].LASTCHILDNODE()",
                  {"nkFirstChildNode|FIRSTCHILDNODE|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkLastChildNode|LASTCHILDNODE|0|0|0|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"TextNodeWithTextAndIndex",
                  "TD.TEXTNODE('Price: ')[2]",
                  {"nkTag|TD|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTextNode|TEXTNODE|1|1|0|sfTagName|Price: |||opGT|0|opLT|1000"}},
        ValidCase{
            "TextNodeAll", "TEXTNODE", {"nkTextNode|TEXTNODE|0|0|1|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{
            "PatternStrings",
            "PATTERNSTRINGS('<b>*</b>$D$A')",
            {"nkPatternStrings|PATTERNSTRINGS|0|0|0|sfPattern||<b>*</b>$D$A||opGT|0|opLT|1000"}},
        ValidCase{"DocumentAndSource",
                  "DOCUMENT[7].SOURCE",
                  {"nkDocument|DOCUMENT|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkSource|SOURCE|0|0|0|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{
            "IndexWithBlanksAndHash", "A[ 2 # ]", {"nkTag|A|1|0|0|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"HashAloneIsFirst", "A[#]", {"nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"EmptyBracketsAreNoIndex", "A[]", {PlainA}},
        ValidCase{"DoubleDot",
                  "A..B",
                  {"nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|B|0|0|1|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"BlanksAroundSteps",
                  "  . A . B  ",
                  {"nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|B|0|0|1|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"TrailingDot", "A.", {PlainA}},
        ValidCase{"DotInSingleQuotedArgument",
                  "A(PosText('1.5')>0).B",
                  {"nkTag|A|0|0|0|sfPosText|||1.5|opGT|-1|opGT|0",
                   "nkTag|B|0|0|1|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{
            "DotsInMaskArgument",
            "LINKS('http://*.example.com/*')",
            {"nkCollection|LINKS|0|0|0|sfURLMask|A|http://*.example.com/*||opGT|0|opLT|1000"}},
        ValidCase{"EmptyWordIsTagStep",
                  "DIV.(PosText('x')>0)",
                  {"nkTag|DIV|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag||0|0|1|sfPosText|||x|opGT|-1|opGT|0"}},
        ValidCase{"EmptyParenthesesAreNoArgument", "A()", {PlainA}},
        ValidCase{
            "TenSteps",
            "A.A.A.A.A.A.A.A.A.A",
            {"nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000", "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000",
             "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000", "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000",
             "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000", "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000",
             "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000", "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000",
             "nkTag|A|0|0|0|sfNone||||opGT|0|opLT|1000", PlainA}},
        ValidCase{"Html5Sections",
                  "main.ARTICLE.A",
                  {"nkTag|MAIN|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|ARTICLE|0|0|0|sfNone||||opGT|0|opLT|1000",
                   "nkTag|A|0|0|1|sfNone||||opGT|0|opLT|1000"}},
        ValidCase{"CustomElementInAnyCase",
                  "Product-Card(PosText('x')>0)[2#]",
                  {"nkTag|PRODUCT-CARD|1|0|0|sfPosText|||x|opGT|-1|opGT|0"}},
        ValidCase{"NavigationToHtml5AndCustomTags",
                  "PARENTNODE('nav').NEXTNODE(TagName='my-card2')",
                  {"nkParentNode|PARENTNODE|0|0|0|sfTagName|nav|||opGT|0|opLT|1000",
                   "nkNextNode|NEXTNODE|0|0|0|sfTagName|my-card2|||opGT|0|opLT|1000"}},
        ValidCase{"Empty", "", {}}, ValidCase{"OnlyDot", " . ", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// One text that must fail to parse, and the exact message its Exception must carry.
struct InvalidCase {
    const char* Name;
    std::string Text;
    std::string Message;
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
    *os << c.Name;
}

class ParseInvalidTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(ParseInvalidTest, RaisesMessageAndKeepsPath) {
    const InvalidCase& c = GetParam();
    TNodePath path;
    // The path first holds a good parse of "DIV[2]". A failed parse must leave both Text and Steps
    // exactly as that parse set them.
    ASSERT_TRUE(ParseNodePath(path, "DIV[2]"));
    const TNodePath before = path;
    try {
        ParseNodePath(path, c.Text);
        // Reaching this line means the text parsed. FAIL records the case and returns from the
        // test.
        FAIL() << "parsed: " << c.Text;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_EQ(path.Text, before.Text);
    EXPECT_EQ(path.Steps, before.Steps) << "a failed parse changed the path";
}

// Builds the message for a malformed step. It quotes only the offending step, not the whole path:
// "FORM.INPUT[0]" reports "INPUT[0]", and an empty step between dots reports "". The four helpers
// reproduce the parser's wording, spacing and spelling byte for byte, because the messages are
// compared exactly.
std::string Invalid(const std::string& step) {
    return "NodePath express is invalid in '" + step + "'";
}
// Builds the message for a word the parser does not know after the first step. The step is quoted
// as written, with its index and its case ("Foo[2]").
std::string Unknown(const std::string& step) {
    return "Unknown TagName : " + step + " !";
}
// Builds the message used when the first step's word is unknown, and also for an argument that is
// never closed.
std::string NotExist(const std::string& step) {
    return "NodePath express '" + step +
           "' does not exist or it is not a middle node, or the TAG is not correct!";
}
// Eleven steps are too many, and so are ten steps followed by a stray dot, although a single
// trailing dot after fewer steps is accepted.
const std::string TooLong = "The NodePath express is too long(exceed10 nodeds)!";

// When a step is both malformed and unknown, the malformed message wins ("FOO[x]"). A number on
// the left of a condition takes only "<" or "<=" written without blanks. An index must be a
// positive integer, which rules out the minimum int. Double quotes do not shield a dot:
// "A(PosText(\"1.5\")>0)" is cut after "1", and that first piece is reported as not existing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseInvalidTest,
    ::testing::Values(
        InvalidCase{"TagNameIsNoConditionFunction", "TD(TagName('x')>0)",
                    Invalid("TD(TagName('x')>0)")},
        InvalidCase{"BlankBeforeLowerOperator", "TD(2 < Depth <= 3)",
                    Invalid("TD(2 < Depth <= 3)")},
        InvalidCase{"BareNumberLeft", "TD(3>Depth)", Invalid("TD(3>Depth)")},
        InvalidCase{"LeftOperatorNotLess", "TD(2>Depth>1)", Invalid("TD(2>Depth>1)")},
        InvalidCase{"LeftOperatorEquals", "TD(2=Depth>1)", Invalid("TD(2=Depth>1)")},
        InvalidCase{"NoComparison", "A(PosText('x'))", Invalid("A(PosText('x'))")},
        InvalidCase{"EmptyCall", "A(PosText()>0)", Invalid("A(PosText()>0)")},
        InvalidCase{"UnquotedCallArgument", "A(PosText(x)>0)", Invalid("A(PosText(x)>0)")},
        InvalidCase{"MixedQuotes", "A(PosText('x\")>0)", Invalid("A(PosText('x\")>0)")},
        InvalidCase{"UnknownFunction", "A(Foo('x')>0)", Invalid("A(Foo('x')>0)")},
        InvalidCase{"ValueNotInteger", "A(PosText('x')>abc)", Invalid("A(PosText('x')>abc)")},
        InvalidCase{"ValueTooBig", "A(PosText('x')>99999999999)",
                    Invalid("A(PosText('x')>99999999999)")},
        InvalidCase{"CollectionWithoutArgument", "LINKS", Invalid("LINKS")},
        InvalidCase{"CollectionEmptyValue", "LINKS(src=)", Invalid("LINKS(src=)")},
        InvalidCase{"PatternStringsWithoutArgument", "DIV.PATTERNSTRINGS",
                    Invalid("PATTERNSTRINGS")},
        InvalidCase{"ArgumentOnDocument", "DOCUMENT(x)", Invalid("DOCUMENT(x)")},
        InvalidCase{"NavigationTagOutsideList", "PARENTNODE(CIRCLE)",
                    Invalid("PARENTNODE(CIRCLE)")},
        InvalidCase{"NavigationToInvalidCustomName", "PARENTNODE('my_card')",
                    Invalid("PARENTNODE('my_card')")},
        InvalidCase{"IndexZero", "FORM.INPUT[0]", Invalid("INPUT[0]")},
        InvalidCase{"IndexNegative", "A[-1]", Invalid("A[-1]")},
        InvalidCase{"IndexNotInteger", "A[x]", Invalid("A[x]")},
        InvalidCase{"IndexMinimumInteger", "A[-2147483648]", Invalid("A[-2147483648]")},
        InvalidCase{"IndexTrailingJunk", "A[2#x]", Invalid("A[2#x]")},
        InvalidCase{"BracketAtStart", "[1]", Invalid("[1]")},
        InvalidCase{"CloseBracketOnly", "A]", Invalid("A]")},
        InvalidCase{"ParenthesesReversed", "A)x([1]", Invalid("A)x([1]")},
        InvalidCase{"EmptyStep", "A. .B", Invalid("")},
        InvalidCase{"ElevenSteps", "A.A.A.A.A.A.A.A.A.A.A", TooLong},
        InvalidCase{"TenStepsAndADot", "A.A.A.A.A.A.A.A.A.A..", TooLong},
        InvalidCase{"UnknownFirstWord", "FOO", NotExist("FOO")},
        InvalidCase{"UnknownLaterWord", "TABLE.FOO", Unknown("FOO")},
        InvalidCase{"UnknownWordKeepsCase", "TABLE.Foo[2]", Unknown("Foo[2]")},
        InvalidCase{"TagOutsideList", "CIRCLE", NotExist("CIRCLE")},
        InvalidCase{"CustomNameWithoutHyphen", "PRODUCTCARD", NotExist("PRODUCTCARD")},
        InvalidCase{"CustomNameStartingWithDigit", "MAIN.1-CARD", Unknown("1-CARD")},
        InvalidCase{"CustomNameWithUnderscore", "MAIN.PRODUCT_CARD", Unknown("PRODUCT_CARD")},
        InvalidCase{"ReservedCustomName", "FONT-FACE", NotExist("FONT-FACE")},
        InvalidCase{"EmailListIsNoStepWord", "EMAILADDRESLIST('*')",
                    NotExist("EMAILADDRESLIST('*')")},
        InvalidCase{"UnclosedArgument", "A(PosText('x')>0", NotExist("A(PosText('x')>0")},
        // Double quotes do not protect a dot: the step is cut there.
        InvalidCase{"DotInDoubleQuotedArgument", "A(PosText(\"1.5\")>0)",
                    NotExist("A(PosText(\"1")},
        InvalidCase{"InvalidBeatsUnknown", "FOO[x]", Invalid("FOO[x]")}),
    [](const auto& info) { return std::string(info.param.Name); });

// Hostile texts end in one of the four messages (or parse), quickly and
// without touching memory they do not own.
TEST(ParseHostileTest, LongAndBrokenTextsGetMessages) {
    // Each text is a 100,000-character run of one character, or wraps such a run. This drives the
    // parser through its length caps and through unbalanced brackets and quotes.
    const size_t big = 100000;
    const std::vector<std::string> texts = {
        std::string(big, 'A'),
        std::string(big, '.'),
        std::string(big, '('),
        std::string(big, ')'),
        std::string(big, '['),
        std::string(big, ']'),
        std::string(big, '\''),
        std::string(big, '"'),
        std::string(big, '<'),
        std::string(big, '#'),
        std::string(big, '\0'),
        "A(" + std::string(big, 'x'),
        "A[" + std::string(big, '1') + "]",
        "A(PosText('" + std::string(big, 'x') + "')>0)",
        "A(PosText('" + std::string(big, '.') + "')>0)",
        "A(" + std::string(big, '<') + ")",
        "A(PosText('x')" + std::string(big, '=') + "0)",
        "A('" + std::string(big, '.') + ")",
        std::string("A\0B", 3),
        std::string("A(PosText('\0')>0)", 17),
        "A.'.'.'.'.'.'.'.'.'.'.'.'",
        "A(PosText(')').B",
        "A(''').(').B",
        "LINKS('" + std::string(big, '*') + "')",
    };
    // A text either parses or throws one of the parser's messages. Any other exception type
    // escapes the try and fails the test.
    for (const std::string& text : texts) {
        TNodePath path;
        try {
            ParseNodePath(path, text);
        } catch (const Exception& e) {
            const std::string m = e.Message();
            // "NodePath express" covers both the invalid and the not-exist messages. The too-long
            // message begins with "The", so it needs its own prefix check.
            EXPECT_TRUE(m.rfind("NodePath express", 0) == 0 || m.rfind("Unknown TagName", 0) == 0 ||
                        m.rfind("The NodePath express", 0) == 0)
                << m.substr(0, 80);
        }
        // Checked after success and failure alike: every text field of every step stays within
        // NodePathTextMax bytes.
        for (const TNodePathStep& step : path.Steps) {
            EXPECT_LE(step.Name.size(), NodePathTextMax);
            EXPECT_LE(step.Condition.Argument.size(), NodePathTextMax);
            EXPECT_LE(step.Condition.MaskText.size(), NodePathTextMax);
            EXPECT_LE(step.Condition.Tag.size(), NodePathTextMax);
        }
    }
}

TEST(ParseHostileTest, LongTextsAreCutAtCharacterBoundaries) {
    TNodePath path;
    // 200 two-byte characters: 400 bytes, cut to 254 so no character splits.
    std::string word;
    for (int i = 0; i < 200; ++i) {
        word += "\xC3\xA9";
    }
    ASSERT_TRUE(ParseNodePath(path, "A(PosText('" + word + "')>0)"));
    EXPECT_EQ(path.Steps[0].Condition.Argument, word.substr(0, 254));
    // A 300-byte ASCII mask is cut to 255 bytes, which shows the byte cap. The two-byte characters
    // above stop at 254 because a 255th byte would be half a character.
    ASSERT_TRUE(ParseNodePath(path, "LINKS('" + std::string(300, 'x') + "')"));
    EXPECT_EQ(path.Steps[0].Condition.MaskText, std::string(255, 'x'));
}

// SplitCompare splits at the last operator that lies outside the first parenthesized part and
// returns the left text, the operator and the right text. Blanks before the operator stay on the
// left ("a = b " gives "a "), and the trailing blank after the right side is dropped.
TEST(SplitCompareTest, FindsLastOperatorOutsideFirstParentheses) {
    struct Case {
        std::string Text;
        bool Ok;
        std::string Left, Op, Right;
    };
    // "1<f(x)<3" splits at the second "<", leaving "1<f(x)" on the left. "f('>=')" has its only
    // operator inside parentheses and fails. "a=>b" is not read as one operator, so it splits at
    // ">" with "a=" on the left. "<3" fails, while "<=3" splits with an empty left side.
    const std::vector<Case> cases = {
        {"a<=b", true, "a", "<=", "b"},
        {"a>=b", true, "a", ">=", "b"},
        {"a<>b", true, "a", "<>", "b"},
        {"a = b ", true, "a ", "=", "b"},
        {"1<f(x)<3", true, "1<f(x)", "<", "3"},
        {"f('<')>3", true, "f('<')", ">", "3"},
        {"f('>=')", false, "", "", ""},
        {"a=>b", true, "a=", ">", "b"},
        {"<3", false, "", "", ""},
        {"<=3", true, "", "<=", "3"},
        {"abc", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string left, op, right;
        // The outputs are checked only when the split succeeds; after a failure their contents are
        // not part of what is expected.
        EXPECT_EQ(SplitCompare(c.Text, left, op, right), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(left, c.Left) << c.Text;
            EXPECT_EQ(op, c.Op) << c.Text;
            EXPECT_EQ(right, c.Right) << c.Text;
        }
    }
}

// NodeKindOf classifies a single word without regard to case or surrounding blanks (" links ").
// The empty word and valid custom names count as tags, and words outside every list become
// nkReference.
TEST(VocabularyTest, NodeKindOfWords) {
    const std::vector<std::pair<std::string, TNodeKind>> cases = {
        {"document", nkDocument},
        {"Source", nkSource},
        {"PARENTNODE", nkParentNode},
        {"previousnode", nkPreviousNode},
        {"NextNode", nkNextNode},
        {"firstchildnode", nkFirstChildNode},
        {"LastChildNode", nkLastChildNode},
        {"textnode", nkTextNode},
        {"patternstrings", nkPatternStrings},
        {" links ", nkCollection},
        {"Images", nkCollection},
        {"objects", nkCollection},
        {"embeds", nkCollection},
        {"embed", nkTag},
        {"h6", nkTag},
        {"", nkTag},
        {"noscript", nkTag},
        {"Product-Card", nkTag},
        {"circle", nkReference},
        // The word keeps its meaning; the element is named in tag arguments.
        {"source", nkSource},
        {"EMAILADDRESLIST", nkReference},
        {"h7", nkReference},
    };
    // Kinds are compared through NodeKindName, so a failure prints names instead of enum numbers.
    for (const auto& [word, kind] : cases) {
        EXPECT_EQ(NodeKindName(NodeKindOf(word)), NodeKindName(kind)) << "'" << word << "'";
    }
}

TEST(VocabularyTest, KnownTagsAndFrames) {
    // The names the language has always known keep their numbers; today's
    // element names follow them.
    const std::vector<std::string_view> before = {
        "A",         "ACRONYM", "ADDRESS", "APPLET",     "AREA",     "B",      "BASE",   "BASEFONT",
        "BDO",       "BGSOUND", "BIG",     "BLOCKQUOTE", "BODY",     "BR",     "BUTTON", "CAPTION",
        "CENTER",    "CITE",    "CODE",    "COL",        "COLGROUP", "CUSTOM", "DD",     "DEL",
        "DFN",       "DIR",     "DIV",     "DL",         "DT",       "EM",     "EMBED",  "FIELDSET",
        "FONT",      "FORM",    "FRAME",   "FRAMESET",   "HEAD",     "H1",     "H2",     "H3",
        "H4",        "H5",      "H6",      "HR",         "HTML",     "I",      "IFRAME", "IMG",
        "INPUT",     "INS",     "KBD",     "LABEL",      "LEGEND",   "LI",     "LINK",   "LISTING",
        "MAP",       "MARQUEE", "MENU",    "NOBR",       "OBJECT",   "OL",     "OPTION", "P",
        "PLAINTEXT", "PRE",     "Q",       "S",          "SAMP",     "SCRIPT", "SELECT", "SMALL",
        "SPAN",      "STRIKE",  "STRONG",  "SUB",        "SUP",      "TABLE",  "TBODY",  "TD",
        "TEXTAREA",  "TFOOT",   "TH",      "THEAD",      "TITLE",    "TR",     "TT",     "U",
        "UL",        "VAR",     "WBR",     "XML",        "XMP"};
    // The first 93 entries, the length of before, must match it in order. Every name in the whole
    // table must report as known and occur exactly once, which std::count checks.
    const std::span<const std::string_view> table = KnownTagNames();
    ASSERT_GT(table.size(), before.size());
    EXPECT_EQ(std::vector<std::string_view>(table.begin(), table.begin() + 93), before);
    for (const std::string_view name : table) {
        EXPECT_TRUE(IsKnownTagName(name)) << name;
        EXPECT_EQ(std::count(table.begin(), table.end(), name), 1) << name;
    }
    // Newer element names are known in any case ("article", "Aside").
    for (const char* name :
         {"article", "Aside",    "NAV",      "MAIN",     "SECTION", "HEADER",  "FOOTER",
          "FIGURE",  "DETAILS",  "SUMMARY",  "TIME",     "PICTURE", "SOURCE",  "VIDEO",
          "AUDIO",   "TEMPLATE", "NOSCRIPT", "META",     "DIALOG",  "SEARCH",  "SLOT",
          "SVG",     "MATH",     "PARAM",    "NOFRAMES", "BLINK",   "MENUITEM"}) {
        EXPECT_TRUE(IsKnownTagName(name)) << name;
    }
    // The collection words and the empty string also count as known tag names.
    for (const char* other : {"images", "LINKS", "Objects", "EMBEDS", ""}) {
        EXPECT_TRUE(IsKnownTagName(other)) << other;
    }
    // Near misses stay unknown. IsKnownTagName does not trim, so " A" fails, unlike NodeKindOf,
    // which accepts " links ".
    for (const char* other : {"AA", " A", "CIRCLE", "FOREIGNOBJECT", "IMAGE", "H7"}) {
        EXPECT_FALSE(IsKnownTagName(other)) << other;
    }
    // IsFrameTag accepts FRAME and IFRAME in any case; FRAMESET does not count. CollectionTag
    // gives the tag a collection word gathers, and "" for any other word.
    EXPECT_TRUE(IsFrameTag("frame"));
    EXPECT_TRUE(IsFrameTag("IFrame"));
    EXPECT_FALSE(IsFrameTag("FRAMESET"));
    EXPECT_EQ(CollectionTag("images"), "IMG");
    EXPECT_EQ(CollectionTag("EMAILADDRESLIST"), "");
}

TEST(VocabularyTest, CustomElementNames) {
    // An accepted custom name starts with an ASCII letter, contains a hyphen, and otherwise has
    // only letters, digits and hyphens, in any case; "x-" and "app-1" pass. Every accepted custom
    // name is also a known tag name.
    for (const char* name : {"product-card", "PRODUCT-CARD", "x-", "my-el2", "a-b-c", "app-1"}) {
        EXPECT_TRUE(IsCustomElementName(name)) << name;
        EXPECT_TRUE(IsKnownTagName(name)) << name;
    }
    // Rejected here: a missing hyphen, a leading digit or hyphen, an underscore, a dot, a blank, a
    // non-ASCII letter, and the reserved hyphenated names, whatever their case.
    for (const char* name : {"productcard", "1-card", "-card", "product_card", "my.card", "my card",
                             "caf\u00e9-bar", "font-face", "ANNOTATION-XML", "missing-glyph"}) {
        EXPECT_FALSE(IsCustomElementName(name)) << name;
        EXPECT_FALSE(IsKnownTagName(name)) << name;
    }
    EXPECT_FALSE(IsCustomElementName(""));
}

// The name tables are arrays indexed by enum code, so their order must follow the enums.
// SelectFunctionNames holds the language's spelling, with "" for sfNone, and CompareOpTexts holds
// the operator text. The ...Name functions give the identifiers instead.
TEST(VocabularyTest, TablesAreIndexedByCode) {
    EXPECT_EQ(SelectFunctionNames[sfNone], "");
    EXPECT_EQ(SelectFunctionNames[sfPosHTML], "PosHTML");
    EXPECT_EQ(SelectFunctionNames[sfPattern], "Pattern");
    EXPECT_EQ(CompareOpTexts[opGE], ">=");
    EXPECT_EQ(CompareOpTexts[opNE], "<>");
    EXPECT_EQ(NodeKindName(nkCollection), "nkCollection");
    EXPECT_EQ(SelectFunctionName(sfURLMask), "sfURLMask");
    EXPECT_EQ(CompareOpName(opLT), "opLT");
}

// ParseStep on its own accepts an unknown word as an nkReference step, keeping its case, while
// ParseNodePath raises for such a word. "[2#]" still sets Index 1. A step of only blanks and a dot
// returns false.
TEST(ParseStepTest, UnknownWordIsAValidReferenceStep) {
    TNodePathStep step;
    ASSERT_TRUE(ParseStep(step, "Foo[2#]"));
    EXPECT_EQ(step.Kind, nkReference);
    EXPECT_EQ(step.Name, "Foo");
    EXPECT_EQ(step.Index, 1);
    EXPECT_FALSE(ParseStep(step, " . "));
}

// ParseStep stores the tag argument upper-cased in TagKey, and for TEXTNODE this upper-cases the
// text as well. For a collection TagKey is the gathered tag (EMBED for "embeds"), and without an
// argument it stays empty.
TEST(ParseStepTest, TagArgumentsGetTheirUpperCaseKeyWhenParsed) {
    const std::pair<std::string, std::string> cases[] = {
        {"NEXTNODE('table')", "TABLE"},
        {"LASTCHILDNODE(TagName=td)", "TD"},
        {"TEXTNODE('Price: ')", "PRICE: "},
        {"embeds('*')", "EMBED"},
        {"PARENTNODE", ""},
    };
    for (const auto& [text, key] : cases) {
        TNodePathStep step;
        ASSERT_TRUE(ParseStep(step, text)) << text;
        EXPECT_EQ(step.Condition.TagKey, key) << text;
    }
}

// ParseSelectCondition resets the condition at the start of each call. A blank text returns false
// and leaves a condition equal to a default one, with nothing kept from the earlier successful
// parse.
TEST(ParseConditionTest, ResetOnEveryCall) {
    TSelectCondition condition;
    ASSERT_TRUE(ParseSelectCondition(condition, "1<PosText('a')<9"));
    EXPECT_FALSE(ParseSelectCondition(condition, "  "));
    EXPECT_EQ(condition, TSelectCondition());
}

} // namespace
} // namespace linkvane
