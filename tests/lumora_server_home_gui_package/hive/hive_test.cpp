/*
 * Tests the hive store in three layers: the tagged value encoding, the byte layout
 * ServerStateStoreModelImplAdapter writes and the layouts it accepts or refuses, and the store
 * built on them. Hive is process-wide state. HiveStore's SetUp points it at a fresh temporary
 * folder and registers the adapter, and TearDown closes it, so each fixture test opens boxes in
 * its own home. Boxes are opened by name, read and written through the registered adapter, and
 * each is backed by one SQLite file. The last test closes the hive itself and initialises it again
 * through HiveManager in the application data folder.
 */
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "hive/box.hpp"
#include "hive/hive.hpp"
#include "hive/hive_manager.hpp"
#include "hive/models/server_state_store_model_impl_adapter.hpp"
#include "lumora_test/event_loop.hpp"

using namespace lumora;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a model through a fresh adapter and returns exactly the bytes written, so layout tests can
// compare whole records.
Bytes encode(const ServerStateStoreModel& model)
{
    BinaryWriter writer;
    ServerStateStoreModelImplAdapter().write(writer, model);
    return writer.bytes();
}

// Reads one record from the start of bytes and throws whatever the reader or adapter throws; any
// trailing bytes are left unread and are not checked here.
ServerStateStoreModel decode(const Bytes& bytes)
{
    BinaryReader reader(bytes);
    return ServerStateStoreModelImplAdapter().read(reader);
}

// A record written field by field: the count, then each field number with its value.
Bytes recordOf(std::uint8_t count, const std::vector<std::pair<std::uint8_t, HiveValue>>& fields)
{
    // The count is written as given, not taken from fields.size(), so a test can build a record
    // whose count says anything it likes.
    BinaryWriter writer;
    writer.writeByte(count);
    for (const auto& [number, value] : fields) {
        writer.writeByte(number);
        writer.write(value);
    }
    return writer.bytes();
}

} // namespace

TEST(HiveValues, EveryValueReadsBackAsWritten)
{
    // Covers each kind of value plus edge cases: the lowest int64, negative zero, an empty text,
    // multi-byte UTF-8, and a 70000-byte text that is longer than any 16-bit length could count.
    const HiveValue values[] = {
        nullptr,
        true,
        false,
        std::int64_t(0),
        std::int64_t(-1),
        std::numeric_limits<std::int64_t>::min(),
        3.25,
        -0.0,
        std::string(),
        std::string("/home/ann/Vidéos \xF0\x9F\x8E\xAC"),
        std::string(70000, 'x'),
    };
    BinaryWriter writer;
    for (const auto& value : values) writer.write(value);
    BinaryReader reader(writer.bytes());
    for (const auto& value : values) EXPECT_EQ(reader.read(), value);
    // All values come back in order with nothing left over, so no write adds stray bytes.
    EXPECT_EQ(reader.availableBytes(), 0u);
}

TEST(ServerStateStoreModelLayout, WritesCountFieldNumbersAndValues)
{
    // The layout is a count byte, then each field as its number byte followed by a tagged value.
    // The text length takes four little-endian bytes, here 2,0,0,0 for "/v".
    EXPECT_EQ(encode(ServerStateStoreModel(true, "/v")),
              (Bytes{2, 0, std::uint8_t(HiveValueTag::boolean), 1, 1, std::uint8_t(HiveValueTag::text), 2, 0, 0, 0, '/',
                     'v'}));
    // Without a folder, field 1 is still written as a null value, so the count stays 2.
    EXPECT_EQ(encode(ServerStateStoreModel(false)),
              (Bytes{2, 0, std::uint8_t(HiveValueTag::boolean), 0, 1, std::uint8_t(HiveValueTag::null)}));
}

TEST(ServerStateStoreModelLayout, ReadsAnyOrderAndCountIgnoringUnknownFields)
{
    struct Case {
        const char* what;
        Bytes bytes;
        ServerStateStoreModel expected;
    };
    // The cases cover field order, a count above two, a missing or null field 1, and unknown field
    // numbers with values of any type. Unknown fields are read past and dropped; they do not end
    // the record.
    const Case cases[] = {
        {"as written", encode(ServerStateStoreModel(true, "/videos")), ServerStateStoreModel(true, "/videos")},
        {"extra field 2", recordOf(3, {{0, true}, {1, std::string("/v")}, {2, std::int64_t(7)}}),
         ServerStateStoreModel(true, "/v")},
        {"reversed", recordOf(2, {{1, std::string("/v")}, {0, false}}), ServerStateStoreModel(false, "/v")},
        {"no field 1", recordOf(1, {{0, true}}), ServerStateStoreModel(true)},
        {"null field 1", recordOf(2, {{0, true}, {1, nullptr}}), ServerStateStoreModel(true)},
        {"unknown fields of every type",
         recordOf(5, {{9, 1.5}, {0, true}, {200, nullptr}, {1, std::string("/a")}, {3, std::string("x")}}),
         ServerStateStoreModel(true, "/a")},
    };
    // The case name goes into the failure message to show which case failed.
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.expected) << c.what;
}

TEST(ServerStateStoreModelLayout, AShortRecordFailsWithNotEnoughBytes)
{
    const Bytes full = encode(ServerStateStoreModel(true, "/home/ann/Movies"));
    // Every strict prefix must fail. The full record here is 26 bytes (count, two field numbers,
    // two tags, the boolean, a four-byte length and 16 text bytes), so lengths 0 to 25 are tried.
    for (std::size_t length = 0; length < full.size(); ++length) {
        const Bytes prefix(full.begin(), full.begin() + length);
        try {
            decode(prefix);
            ADD_FAILURE() << "a record of " << length << " bytes was read";
        } catch (const NotEnoughBytesError& error) {
            // The exact message text is fixed as well as the error type.
            EXPECT_STREQ(error.what(), "Not enough bytes available.");
        }
    }
}

TEST(ServerStateStoreModelLayout, RecordsWithoutAUsableLaunchedFieldOrWithABadFolderFail)
{
    // In order: no fields at all, field 0 missing, field 0 not a boolean, field 1 neither text nor
    // null, and a value tag byte 0x7f that the reader refuses.
    const Bytes cases[] = {
        recordOf(0, {}),
        recordOf(1, {{1, std::string("/v")}}),
        recordOf(2, {{0, std::int64_t(1)}, {1, std::string("/v")}}),
        recordOf(2, {{0, true}, {1, std::int64_t(5)}}),
        Bytes{1, 0, 0x7f},
    };
    for (const auto& bytes : cases) EXPECT_THROW(decode(bytes), std::runtime_error);
}

class HiveStore : public testing::Test {
protected:
    void SetUp() override
    {
        // Hive keeps one home for the whole process, so each test points it at its own temporary
        // folder before any box is opened.
        Hive::init(dir.path().toStdString());
        Hive::registerAdapter(std::make_shared<ServerStateStoreModelImplAdapter>());
    }
    // Closes the hive after each test so the next SetUp starts again from init.
    void TearDown() override { Hive::close(); }

    QTemporaryDir dir;
};

TEST_F(HiveStore, BoxesAreSqliteFilesInTheHomeThatKeepOneRowPerKey)
{
    auto box = Hive::openBox("serverstatestoremodel");
    EXPECT_EQ(box->filePath(), dir.path().toStdString() + "/serverstatestoremodel.sqlite");
    EXPECT_EQ(box->get<ServerStateStoreModel>("key"), std::nullopt);
    // The second put under the same key replaces the first, leaving one row.
    box->put("key", ServerStateStoreModel(true, "/a"));
    box->put("key", ServerStateStoreModel(false, "/b"));
    EXPECT_EQ(box->length(), 1u);
    // While a box is open, openBox returns the same shared pointer, not a second box on the same
    // file.
    EXPECT_EQ(Hive::openBox("serverstatestoremodel"), box) << "an open box is shared";

    // After close, openBox gives a new box object, and the value written earlier is read back from
    // the file.
    box->close();
    auto reopened = Hive::openBox("serverstatestoremodel");
    EXPECT_NE(reopened, box);
    EXPECT_EQ(reopened->get<ServerStateStoreModel>("key"), ServerStateStoreModel(false, "/b"));

    // Compares the first 16 bytes of the file with the standard SQLite header string, including
    // its trailing zero byte.
    std::ifstream file(box->filePath(), std::ios::binary);
    std::string header(16, '\0');
    file.read(header.data(), 16);
    EXPECT_EQ(header, std::string("SQLite format 3\0", 16));
}

TEST_F(HiveStore, RecordsOfAnUnregisteredTypeIdCannotBeRead)
{
    auto box = Hive::openBox("other");
    // Stores raw bytes under type id 5, which no registered adapter claims, so get throws instead
    // of returning a value.
    box->putBytes("key", 5, {1, 2, 3});
    EXPECT_THROW(box->get<ServerStateStoreModel>("key"), std::runtime_error);
}

TEST_F(HiveStore, AnUnreadableBoxFileIsMovedAsideAndTheNextOpenStartsEmpty)
{
    const std::string path = dir.path().toStdString() + "/serverstatestoremodel.sqlite";
    // Fills the box's file with 8192 bytes that do not form a database.
    std::ofstream(path) << std::string(8192, 'g');
    EXPECT_THROW(Hive::openBox("serverstatestoremodel"), std::runtime_error);
    // The failed open moves the bad file aside with a .corrupt suffix, so the next open creates a
    // new, empty file.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path + ".corrupt")));

    auto box = Hive::openBox("serverstatestoremodel");
    EXPECT_EQ(box->length(), 0u);
}

TEST_F(HiveStore, RegisteringAnotherTypeUnderATakenIdFails)
{
    struct Other {};
    struct OtherAdapter : TypeAdapter<Other> {
        int typeId() const override { return 0; }
        Other read(BinaryReader&) const override { return {}; }
        void write(BinaryWriter&, const Other&) const override {}
    };
    // Registering the same adapter type again is accepted. A different type claiming id 0, which
    // is already taken, throws logic_error.
    EXPECT_NO_THROW(Hive::registerAdapter(std::make_shared<ServerStateStoreModelImplAdapter>()));
    EXPECT_THROW(Hive::registerAdapter(std::make_shared<OtherAdapter>()), std::logic_error);
}

TEST(HiveManager, InitDbUsesTheApplicationDataFolder)
{
    // This is not a fixture test: it closes the hive itself, and openBox on a closed hive throws
    // logic_error.
    Hive::close();
    EXPECT_THROW(Hive::openBox("serverstatestoremodel"), std::logic_error);

    // initDB is run to completion on the test event loop. The checks below show that it creates
    // the data folder, makes it the home and registers the adapter.
    lumora_test::run(HiveManager::initDB());
    const QString home = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_EQ(Hive::home(), QDir(home).absolutePath().toStdString());
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_TRUE(Hive::isAdapterRegistered(ServerStateStoreModelImplAdapter::id));
    EXPECT_EQ(Hive::openBox("serverstatestoremodel")->filePath(), Hive::home() + "/serverstatestoremodel.sqlite");
    // Closed again so that no later test finds the hive open in the real data folder.
    Hive::close();
}
