/*
 * Checks the program's description of itself and the reading of the maker's name and rights notice
 * from a JSON file. Loading keeps {year} in the notice as it stands; building the software info
 * puts the year in. A loader failure is reported as a text in the result, next to an empty
 * identity.
 */
#include "workflow/maker_identity.h"
#include "workflow/software_info.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ondrel {
namespace {

TEST(SoftwareInfo, RightsNoticeCarriesTheStartYear)
{
    const MakerIdentity maker{"Example Co.", "Copyright (C) 2016-{year} Example Co. All rights reserved."};
    const SoftwareInfo dated = make_software_info(maker, 2031);
    EXPECT_EQ(dated.company, "Example Co.");
    EXPECT_EQ(dated.rights_notice, "Copyright (C) 2016-2031 Example Co. All rights reserved.");

    // This fills the global SOFTWARE_INFO with the current year, and it stays filled for tests
    // that run later in the process.
    init_software_info(maker);
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_EQ(SOFTWARE_INFO.rights_notice, "Copyright (C) 2016-" + year + " Example Co. All rights reserved.");
    EXPECT_EQ(SOFTWARE_INFO.file_version, "1.4.0.0");
}

TEST(SoftwareInfo, ListsOnlyTheComponentsTheProductLinks)
{
    const SoftwareInfo info = make_software_info({}, 2031);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(info.licensing.empty());
    for (const auto& [component, licence] : info.licensing) {
        EXPECT_FALSE(component.isEmpty());
        EXPECT_FALSE(licence.isEmpty()) << component.toStdString();
        EXPECT_FALSE(component.contains("Test", Qt::CaseInsensitive)) << component.toStdString();
    }
}

struct IdentityCase {
    const char* content;  // nullptr: no file
    const char* company;
    const char* rights_notice;
    bool ok;
};

class MakerIdentityFileTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(MakerIdentityFileTest, ReadsBothTextsOrExplainsWhy)
{
    const IdentityCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("maker.json");
    if (c.content) {
        // The file closes at the end of this block, which writes out buffered bytes before the
        // loader opens the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
    }
    const LoadedMakerIdentity loaded = load_maker_identity(path);
    EXPECT_EQ(loaded.problem.isEmpty(), c.ok) << loaded.problem.toStdString();
    if (!c.ok) {
        EXPECT_TRUE(loaded.problem.contains(path));
    }
    // Both texts are compared on failure too: a file with a valid company but no rights notice
    // must yield neither.
    EXPECT_EQ(loaded.identity.company, QString::fromUtf8(c.company));
    EXPECT_EQ(loaded.identity.rights_notice, QString::fromUtf8(c.rights_notice));
}

// The failing files are, in order: none at all, broken JSON, an array in place of an object, a
// missing key and a number where a text is due.
INSTANTIATE_TEST_SUITE_P(
    Files, MakerIdentityFileTest,
    ::testing::Values(IdentityCase{R"({"company": "Example Co.", "rights notice": "(C) {year} Example Co."})",
                                   "Example Co.", "(C) {year} Example Co.", true},
                      IdentityCase{R"({"company": "Exämple", "rights notice": "©"})", "Exämple", "©", true},
                      IdentityCase{nullptr, "", "", false}, IdentityCase{"{not json", "", "", false},
                      IdentityCase{R"(["company", "rights notice"])", "", "", false},
                      IdentityCase{R"({"company": "Example Co."})", "", "", false},
                      IdentityCase{R"({"company": 7, "rights notice": "x"})", "", "", false}));

}  // namespace
}  // namespace ondrel
