/*
 * Checks the shape of a single log record and how ServiceLogger writes its two logs. Each record
 * is kRecordSize bytes: the fixed timestamp, the level and the message, padded with blanks and
 * ending in CRLF, with long or multi-byte text cut to fit. The ServiceLogger tests fix the clock,
 * so the monthly file name is known. They cover the month taken at start, appends to an existing
 * file, a folder that cannot be written, and records from eight threads that must stay whole and
 * in order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log_record.h"
#include "core/log/service_logger.h"
#include "support/temp_dir.h"

namespace vivi::log {
namespace {

const TDateTime kWhen = EncodeDate(2024, 5, 31) + EncodeTime(9, 5, 0);
// How kWhen is written at the start of every record: 19 characters.
const std::string kStamp = "2024/05/31 09:05:00";

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RecordCase {
    const char* name;
    std::uint8_t nivel;
    std::string mensaje;
    // Compared byte for byte against the start of the record; only blanks may follow it.
    std::string expectedText;  // before the padding blanks
};

class LineaLogTest : public testing::TestWithParam<RecordCase> {};

TEST_P(LineaLogTest, IsFiveHundredBytesEndingInCrLf) {
    const RecordCase& c = GetParam();
    const std::string r = LineaLog(kWhen, c.nivel, c.mensaje);
    ASSERT_EQ(r.size(), kRecordSize);
    // A record ends in CRLF at bytes 498 and 499, so the text, the separators and the padding
    // share the first 498 bytes.
    EXPECT_EQ(r.substr(498), "\r\n");
    const std::string text = r.substr(0, 498);
    ASSERT_GE(text.size(), c.expectedText.size());
    EXPECT_EQ(text.substr(0, c.expectedText.size()), c.expectedText);
    EXPECT_EQ(text.find_first_not_of(' ', c.expectedText.size()), std::string::npos)
        << "only blanks follow the text";
}

// The stamp and ", 2, " take 24 bytes, leaving 474 for text: 472 characters plus the closing ", "
// fill them exactly, and 473 leave room for the comma only.
const std::string k472(472, 'x');
const std::string k473(473, 'x');

INSTANTIATE_TEST_SUITE_P(
    Records, LineaLogTest,
    testing::Values(RecordCase{"Empty", 0, "", kStamp + ", 0, , "},
                    RecordCase{"Short", 0, "Iniciando servicio VivizodOvo",
                               kStamp + ", 0, Iniciando servicio VivizodOvo, "},
                    RecordCase{"PercentIsLiteral", 1, "100% %s %d", kStamp + ", 1, 100% %s %d, "},
                    RecordCase{"AccentsOneBytePerLetter", 2,
                               "Habitaci\xC3\xB3n a\xC3\xB1"
                               "adida \xE2\x82\xAC",
                               kStamp + ", 2, Habitaci\xF3n a\xF1"
                                        "adida \x80, "},
                    RecordCase{"LineBreaksStayInside", 0, "a\r\nb", kStamp + ", 0, a\r\nb, "},
                    RecordCase{"Exactly472FillsTheRecord", 2, k472, kStamp + ", 2, " + k472 + ", "},
                    RecordCase{"OneMoreCutsTheClosingBlank", 2, k473,
                               kStamp + ", 2, " + k473 + ","},
                    RecordCase{"LongIsCut", 2, std::string(2000, 'y'),
                               kStamp + ", 2, " + std::string(474, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineaLog, MultiByteTextLongerThanTheRoomStaysFiveHundredBytes) {
    std::string mensaje;
    // 600 two-byte letters come to 1200 bytes but only 600 letters, and each letter takes one byte
    // in the record.
    for (int i = 0; i < 600; ++i) mensaje += "\xC3\xA9";  // é, two bytes in UTF-8
    const std::string r = LineaLog(kWhen, 0, mensaje);
    ASSERT_EQ(r.size(), kRecordSize);
    // Letters are cut by the 474 bytes of room in the record, not by their bytes in the input.
    EXPECT_EQ(r.substr(24, 474), std::string(474, '\xE9'));
}

class ServiceLoggerTest : public testing::Test {
  protected:
    // The log file's name comes from the clock's month, so fixing the clock makes the paths below
    // predictable.
    void SetUp() override { clock::SetNowForTesting(ToTimePoint(kWhen)); }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }
    test::TempDir dir;
};

TEST_F(ServiceLoggerTest, WritesTheMonthlyLogAndTheChannelTrace) {
    ServiceLogger logger(dir.path());
    EXPECT_EQ(logger.ServiceLogPath(), dir.path() / "VivizodOvo_2024-05.log");
    EXPECT_EQ(logger.ChannelLogPath(), dir.path() / "LOG" / "ConChannel.LOG");
    logger.EscribirLog(kInfo, "uno");
    logger.EscribirLog(kError, "dos");
    // The channel trace goes to its own file, so the service log must hold only the two
    // EscribirLog records.
    logger.EscribirLogChannel(kAviso, "tres");

    const std::string log = ReadAll(logger.ServiceLogPath());
    ASSERT_EQ(log.size(), 2 * kRecordSize);
    // The level shows as a number: kInfo as 0, kError as 2 and kAviso as 1, as the checks here
    // show.
    EXPECT_TRUE(log.starts_with(kStamp + ", 0, uno, "));
    EXPECT_TRUE(log.substr(kRecordSize).starts_with(kStamp + ", 2, dos, "));
    const std::string channel = ReadAll(logger.ChannelLogPath());
    ASSERT_EQ(channel.size(), kRecordSize);
    EXPECT_TRUE(channel.starts_with(kStamp + ", 1, tres, "));
}

TEST_F(ServiceLoggerTest, KeepsTheStartMonthAndAppendsToAnExistingFile) {
    {
        ServiceLogger first(dir.path());
        first.EscribirLog(kInfo, "mayo");
        // Past midnight into June: a running process keeps its May file.
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2024, 6, 1) + EncodeTime(2, 0, 0)));
        // The clock is now in the next month, yet this record still goes to the file chosen when
        // the logger started.
        first.EscribirLog(kInfo, "junio");
    }
    EXPECT_EQ(ReadAll(dir.path() / "VivizodOvo_2024-05.log").size(), 2 * kRecordSize);
    ServiceLogger restarted(dir.path());
    restarted.EscribirLog(kInfo, "junio");
    // A logger started in the new month opens that month's file.
    EXPECT_EQ(ReadAll(dir.path() / "VivizodOvo_2024-06.log").size(), kRecordSize);
    ServiceLogger again(dir.path());
    again.EscribirLog(kInfo, "otra vez");
    // A second logger for the same month appends, so the file now holds two records instead of
    // being truncated.
    EXPECT_EQ(ReadAll(dir.path() / "VivizodOvo_2024-06.log").size(), 2 * kRecordSize);
}

TEST_F(ServiceLoggerTest, AFolderThatCannotBeWrittenLosesRecordsWithoutFailingTheCaller) {
    // A plain file where the data folder should be: neither log can open.
    const auto notAFolder = dir.path() / "file";
    // A regular file in place of the folder makes every path under it impossible to open.
    std::ofstream(notAFolder) << "x";
    ServiceLogger logger(notAFolder);
    EXPECT_NO_THROW(logger.EscribirLog(kError, "perdido"));
    EXPECT_NO_THROW(logger.EscribirLogChannel(kError, "perdido"));
    EXPECT_EQ(ReadAll(notAFolder), "x");
}

TEST_F(ServiceLoggerTest, EightThreadsLeaveEveryRecordWhole) {
    ServiceLogger logger(dir.path());
    constexpr int kThreads = 8, kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string m = "hilo " + std::to_string(t) + " n " + std::to_string(i) +
                                      " " + std::string(static_cast<size_t>(t * 50), 'a' + t);
                logger.EscribirLog(kInfo, m);
                logger.EscribirLogChannel(kInfo, m);
            }
        });
    for (auto& th : threads) th.join();

    for (const auto& path : {logger.ServiceLogPath(), logger.ChannelLogPath()}) {
        const std::string all = ReadAll(path);
        // 8 threads times 200 records each: 1600 whole records in each file.
        ASSERT_EQ(all.size(), size_t{kThreads * kPerThread} * kRecordSize);
        std::vector<int> seen(kThreads, 0);
        for (size_t at = 0; at < all.size(); at += kRecordSize) {
            const std::string r = all.substr(at, kRecordSize);
            ASSERT_TRUE(r.starts_with(kStamp + ", 0, hilo "));
            ASSERT_EQ(r.substr(498), "\r\n");
            int t = -1, i = -1;
            // The thread number starts at byte 29: the 24-byte prefix plus "hilo ".
            ASSERT_EQ(std::sscanf(r.c_str() + 29, "%d n %d", &t, &i), 2);
            ASSERT_TRUE(t >= 0 && t < kThreads);
            // seen[t] counts the records of thread t found so far, so each record's index must
            // equal it.
            EXPECT_EQ(i, seen[t]++) << "records of one thread stay in order";
            const std::string fill(static_cast<size_t>(t * 50), static_cast<char>('a' + t));
            // A record built from two threads' bytes would not contain the writer's own padding
            // followed by the closing separator.
            EXPECT_NE(r.find(fill + ", "), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vivi::log
