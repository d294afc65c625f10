/*
 * Tests that ServerStateStorage keeps exactly one state record in a Hive box backed by an sqlite
 * file, and that the record survives restarts, closed boxes, corrupt data and a writer killed
 * mid-write. SetUp wipes the app data folder and initialises the database before each fixture
 * test, and TearDown closes Hive, so every test begins with nothing stored. The same executable
 * doubles as the writer child: main checks for writerFlag and runs runWriter instead of the tests.
 * The crash test starts that child repeatedly, kills it at random moments and reads back what it
 * left.
 */
#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "hive/box.hpp"
#include "hive/hive.hpp"
#include "hive/hive_manager.hpp"
#include "lumora_test/event_loop.hpp"
#include "services/storages/profile_storage/server_state_storage.hpp"

using namespace lumora;

namespace {

// Passed as the first argument so that main runs runWriter in the child instead of the test suite.
const char* const writerFlag = "--store-writer";

// The record of write number n: its folder names n and is long enough to span several pages, so
// a torn write would show as a wrong length or a mismatched number.
ServerStateStoreModel recordNumber(long n)
{
    // Even n gives true and odd n gives false, so n = 7 yields (false, "/videos/7/" followed by
    // 9000 'p' characters).
    return ServerStateStoreModel(n % 2 == 0, "/videos/" + std::to_string(n) + "/" + std::string(9000, 'p'));
}

// The number of a record written by recordNumber(), or -1 when it is not such a record.
long numberOf(const ServerStateStoreModel& record)
{
    const std::string& folder = record.currentDirectory().value_or("");
    // The search starts at 8, the length of "/videos/", so it finds the slash after the number:
    // "/videos/12/ppp…" gives slash 10 and substr(8, 2) = "12".
    const std::size_t slash = folder.find('/', 8);
    if (folder.rfind("/videos/", 0) != 0 || slash == std::string::npos) return -1;
    const long n = std::stol(folder.substr(8, slash - 8));
    // Rebuilding the record from the parsed number and comparing it whole catches a cut-off tail
    // or a flag that does not match n.
    return record == recordNumber(n) ? n : -1;
}

// The child: continues the numbered writes after the stored one and reports each completed
// write on standard output, until it is killed.
int runWriter()
{
    lumora_test::run(HiveManager::initDB());
    ServerStateStorage storage;
    const auto stored = lumora_test::run(storage.getState());
    // With nothing stored the count starts at 0, so the first write is record 1; otherwise it
    // continues from the stored number.
    long n = stored ? numberOf(*stored) : 0;
    // A stored record that is not a numbered one ends the child with code 3 before "ready", which
    // fails the parent's ready check.
    if (n < 0) return 3;
    std::printf("ready\n");
    // Output goes to a pipe, so each line is flushed at once for the parent to read before the
    // kill.
    std::fflush(stdout);
    for (;;) {
        lumora_test::run(storage.saveState(recordNumber(++n)));
        // Printed only after saveState has completed, so "saved n" means write n finished from the
        // child's side.
        std::printf("saved %ld\n", n);
        std::fflush(stdout);
    }
}

class StorageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Removing the whole app data folder guarantees no box file is left from an earlier test.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        lumora_test::run(HiveManager::initDB());
    }
    void TearDown() override { Hive::close(); }

    // The file the box keeps its data in, inside Hive's home folder.
    static std::string boxFile() { return Hive::home() + "/serverstatestoremodel.sqlite"; }
};

} // namespace

TEST(StorageNames, BoxAndKeyAreTheFixedTexts)
{
    EXPECT_EQ(ServerStateStorage::boxName(), "serverstatestoremodel");
    EXPECT_EQ(ServerStateStorage::key(), "key_serverstatestoremodel");
}

TEST_F(StorageTest, FirstStartHasNothingAndTheFirstSaveCreatesTheBox)
{
    ServerStateStorage storage;
    EXPECT_EQ(lumora_test::run(storage.getState()), std::nullopt);

    // Covers a folder with blanks, a record without a folder and a path with a non-ASCII letter.
    const ServerStateStoreModel cases[] = {
        ServerStateStoreModel(true, "/home/ann/My Videos"),
        ServerStateStoreModel(true),
        ServerStateStoreModel(false, "/srv/vidéos"),
    };
    for (const auto& record : cases) {
        lumora_test::run(storage.saveState(record));
        EXPECT_EQ(lumora_test::run(storage.getState()), record);
        // A fresh repository after a restart reads the same record from the file.
        Hive::close();
        lumora_test::run(HiveManager::initDB());
        EXPECT_EQ(lumora_test::run(ServerStateStorage().getState()), record);
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(boxFile())));
    // The box file must lie under the platform's app data location.
    EXPECT_TRUE(boxFile().starts_with(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath().toStdString()));
}

TEST_F(StorageTest, WritesApplyInTheOrderIssuedAndKeepOneRecord)
{
    ServerStateStorage storage;
    // Started without waiting, as the controller does after a pick and then a start.
    auto afterPick = storage.saveState(ServerStateStoreModel(false, "/v"));
    auto afterStart = storage.saveState(ServerStateStoreModel(true, "/v"));
    lumora_test::run(std::move(afterPick));
    lumora_test::run(std::move(afterStart));
    EXPECT_EQ(lumora_test::run(storage.getState()), ServerStateStoreModel(true, "/v"));
    lumora_test::run(storage.saveState(ServerStateStoreModel(true, "/v")));
    // Saving an equal record again still leaves a single entry in the box.
    EXPECT_EQ(Hive::openBox(ServerStateStorage::boxName())->length(), 1u);
}

TEST_F(StorageTest, AClosedBoxIsOpenedAgainOnTheNextUse)
{
    ServerStateStorage storage;
    lumora_test::run(storage.saveState(ServerStateStoreModel(true, "/a")));
    // The box is closed behind the storage's back; its next read must open it again.
    Hive::openBox(ServerStateStorage::boxName())->close();
    EXPECT_EQ(lumora_test::run(storage.getState()), ServerStateStoreModel(true, "/a"));
}

TEST_F(StorageTest, AnExtraFieldIsIgnored)
{
    // Hand-built bytes holding a field the model does not know, written straight into the box
    // under the storage's key instead of through saveState.
    BinaryWriter writer;
    writer.writeByte(3);
    writer.writeByte(2);
    writer.writeString("a later build's field");
    writer.writeByte(0);
    writer.writeBool(true);
    writer.writeByte(1);
    writer.writeString("/v");
    Hive::openBox(ServerStateStorage::boxName())->putBytes(ServerStateStorage::key(), 0, writer.bytes());
    EXPECT_EQ(lumora_test::run(ServerStateStorage().getState()), ServerStateStoreModel(true, "/v"));
}

TEST_F(StorageTest, FailuresAreLoggedAndReadAsNothingStored)
{
    // what names the case in failures, spoil damages the stored data, and logged is a fragment the
    // absorbed error must print.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* logged;
    };
    const Case cases[] = {
        {"a short record",
         [] {
             // Fewer bytes than a full record needs.
             Hive::openBox(ServerStateStorage::boxName())->putBytes(ServerStateStorage::key(), 0, {2, 0, 1});
         },
         "Not enough bytes available."},
        {"a record of another type",
         [] { Hive::openBox(ServerStateStorage::boxName())->putBytes(ServerStateStorage::key(), 9, {0}); },
         "unknown typeId: 9"},
        {"a file that is not a database",
         [] {
             // The box is closed and its sqlite write-ahead log removed, so the next open sees
             // only the overwritten file.
             Hive::openBox(ServerStateStorage::boxName())->close();
             QFile::remove(QString::fromStdString(boxFile() + "-wal"));
             QFile file(QString::fromStdString(boxFile()));
             // ASSERT_TRUE is usable here because the lambda returns void.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(4096, 'z'));
         },
         "file is not a database"},
    };
    for (const auto& c : cases) {
        c.spoil();
        ServerStateStorage storage;
        // The log is written to standard output, so capturing it lets the test find the absorbed
        // error.
        testing::internal::CaptureStdout();
        EXPECT_EQ(lumora_test::run(storage.getState()), std::nullopt) << c.what;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("Error Absorbed Parsed Call"), std::string::npos) << c.what << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << log;
        // Saving still works afterwards, as on a first start.
        lumora_test::run(storage.saveState(ServerStateStoreModel(true, "/after")));
        EXPECT_EQ(lumora_test::run(storage.getState()), ServerStateStoreModel(true, "/after")) << c.what;
    }
}

TEST_F(StorageTest, ABoxThatCannotBeOpenedNeverFails)
{
    // A folder placed where the box file belongs keeps the box from opening; reads then yield
    // nothing and saves are absorbed.
    QDir().mkpath(QString::fromStdString(boxFile()));
    ServerStateStorage storage;
    testing::internal::CaptureStdout();
    lumora_test::run(storage.saveState(ServerStateStoreModel(true, "/v")));
    EXPECT_EQ(lumora_test::run(storage.getState()), std::nullopt);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error Absorbed Parsed Call"), std::string::npos);
}

TEST(StorageBeforeInit, ReadsNothingAndSavesNothingWithoutFailing)
{
    // Hive is closed and not initialised again, so storage is used before any database exists.
    Hive::close();
    ServerStateStorage storage;
    testing::internal::CaptureStdout();
    EXPECT_EQ(lumora_test::run(storage.getState()), std::nullopt);
    lumora_test::run(storage.saveState(ServerStateStoreModel(true, "/v")));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Error Absorbed Parsed Call"), std::string::npos) << log;
}

TEST_F(StorageTest, AWriterKilledAtAnyMomentLeavesTheEarlierOrTheNewRecord)
{
    // The number read in the last round; it must never decrease from round to round.
    long stored = 0;
    for (int round = 0; round < 30; ++round) {
        QProcess writer;
        // Runs this same executable in writer mode.
        writer.start(QCoreApplication::applicationFilePath(), {writerFlag});
        ASSERT_TRUE(writer.waitForStarted());
        ASSERT_TRUE(
            lumora_test::waitUntil([&] { return writer.canReadLine() || writer.state() != QProcess::Running; }));
        ASSERT_EQ(writer.readLine().trimmed(), "ready") << "round " << round;
        // A random pause of 1 to 40 ms makes the kill land at different points of a write.
        QThread::usleep(QRandomGenerator::global()->bounded(1000, 40000));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());

        // Without any "saved" line this round, the expected number stays the previous one.
        long reported = stored;
        for (const QByteArray& line : writer.readAllStandardOutput().split('\n'))
            if (line.startsWith("saved ")) reported = line.mid(6).toLong();

        // Reopening the database as a restarted app would, so the read comes from the file.
        Hive::close();
        lumora_test::run(HiveManager::initDB());
        const auto record = lumora_test::run(ServerStateStorage().getState());
        // A round may end before any write ever completed; nothing stored is then acceptable.
        if (reported == 0 && !record) continue;
        ASSERT_TRUE(record) << "round " << round;
        const long n = numberOf(*record);
        ASSERT_NE(n, -1) << "a torn record in round " << round;
        // reported + 1 is a write that reached the file after its "saved" line was printed was cut
        // off by the kill.
        EXPECT_TRUE(n == reported || n == reported + 1)
            << "round " << round << ": read " << n << ", reported " << reported;
        EXPECT_GE(n, stored);
        stored = n;
    }
    // At least one write must have landed across the rounds.
    EXPECT_GT(stored, 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // In the child the tests are not run; the writer loop runs until killed.
    if (argc > 1 && std::string(argv[1]) == writerFlag) return runWriter();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
