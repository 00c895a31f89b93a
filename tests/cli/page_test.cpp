// What serve answers of the live page: its embedded files, and Chart.js from the system's
// package or plainly missing.
#include "page.h"
#include "page_files.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace sensorscope::cli;
using ::testing::HasSubstr;

namespace {

// Makes up a path but creates nothing. The random number keeps runs at the same time from sharing
// a file.
std::filesystem::path tempFile(const std::string& name)
{
    return std::filesystem::temp_directory_path()
        / (name + "-" + std::to_string(std::random_device {}()));
}

TEST(Page, MissingChartJsIsSaidOnceAtTheStartAndAnswered503)
{
    std::vector<std::string> warnings;
    // The directory in this path is not created either, so there is nothing to open.
    const std::filesystem::path missing = tempFile("no-chart") / "chart.min.js";
    const TPage page(1.0, missing, [&](std::string_view w) { warnings.emplace_back(w); });
    // Counted before the first Find, so the warning has to come from the constructor.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_THAT(warnings[0], HasSubstr(missing.string()));
    EXPECT_THAT(warnings[0], HasSubstr("libjs-chart.js"));
    const std::optional<TPageAnswer> chart = page.Find(ChartJsPath);
    // Reading an empty optional is undefined, so the test must end here if there is no answer.
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->Status, 503U);
    EXPECT_EQ(chart->ContentType, "text/plain; charset=utf-8");
    EXPECT_THAT(std::string(chart->Body), HasSubstr("libjs-chart.js"));
    EXPECT_TRUE(page.Find("/")) << "the page itself is still served";
}

TEST(Page, ChartJsIsTheSystemsFileAsItIs)
{
    const std::filesystem::path file = tempFile("chart.min.js");
    const std::string library = "/*! Chart.js */ window.Chart = function () {};\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // TPage is constructed.
    std::ofstream(file, std::ios::binary) << library;
    bool warned = false;
    const TPage page(1.0, file, [&](std::string_view) { warned = true; });
    // From here on the body can't come from the path any more.
    std::filesystem::remove(file);
    EXPECT_FALSE(warned);
    const std::optional<TPageAnswer> chart = page.Find(ChartJsPath);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->Status, 200U);
    EXPECT_EQ(chart->Body, library) << "opened at the start: the file may go";
}

TEST(Page, ServesEachEmbeddedFileWithItsTypeAndThePollIntervalInTheHtml)
{
    // The Chart.js path does not exist and the warning is dropped: the embedded files must be
    // served without it. An interval of 2.5 also shows that the fraction reaches the HTML.
    const TPage page(2.5, "/nonexistent/chart.min.js", [](std::string_view) {});
    ASSERT_FALSE(EmbeddedPageFiles().empty());
    for (const TPageFile& file : EmbeddedPageFiles()) {
        const std::optional<TPageAnswer> answer = page.Find(file.Path);
        ASSERT_TRUE(answer) << file.Path;
        EXPECT_EQ(answer->Status, 200U);
        // The generic type for unknown content would mean that an embedded file has no type of its
        // own.
        EXPECT_NE(answer->ContentType, "application/octet-stream") << file.Path;
    }
    const std::optional<TPageAnswer> html = page.Find("/");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->ContentType, "text/html; charset=utf-8");
    EXPECT_THAT(std::string(html->Body),
        HasSubstr("<meta name=\"sensorscope-poll-interval\" content=\"2.5\">"));
    // Paths must match exactly; a slash at the end makes it another path.
    EXPECT_FALSE(page.Find("/page.js/"));
    EXPECT_FALSE(page.Find("/metrics")) << "not the page's";
}

} // namespace
