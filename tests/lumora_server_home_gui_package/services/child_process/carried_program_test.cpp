/*
 * Tests CarriedProgram, which copies a program packed in the app's Qt resources to a fixed file in
 * its temporary folder and returns that path. Inode numbers show whether a call rewrote the copy.
 * Overwriting the copy with damaged bytes, or removing it, shows that a later unpack restores the
 * resource's exact contents.
 */
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "services/child_process/carried_program.hpp"

using lumora::CarriedProgram;

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat status {};
    // Returns 0 when stat fails, so a missing file never matches a real inode.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

TEST(CarriedProgram, IsUnpackedOnceAndAgainOnlyWhenItsCopyIsMissingOrDiffers)
{
    const CarriedProgram helper("lumora_media_probe");
    const QString path = helper.unpack();
    EXPECT_EQ(path, CarriedProgram::temporaryFolder() + "/lumora_media_probe");
    // Only the permission bits are compared: the copy must be readable, writable and runnable by
    // its owner and by no one else.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    QFile carried(":/assets/builds/lumora_media_probe");
    ASSERT_TRUE(carried.open(QIODevice::ReadOnly));
    const QByteArray program = carried.readAll();

    // The same copy stays in place: nothing is written.
    const ino_t first = inodeOf(path);
    EXPECT_EQ(helper.unpack(), path);
    EXPECT_EQ(inodeOf(path), first);

    // There are two kinds of damage: a shorter file, and one of the same size with other bytes. A
    // size check alone would not catch the second.
    for (const QByteArray& damage : {QByteArray("truncated"), QByteArray(program.size(), 'x')}) {
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(damage);
        copy.close();
        EXPECT_EQ(helper.unpack(), path);
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_TRUE(again.readAll() == program);
    }
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(helper.unpack(), path);
    EXPECT_EQ(QFileInfo(path).size(), program.size());
}

TEST(CarriedProgram, AProgramTheAppDoesNotCarryCannotBeUnpacked)
{
    EXPECT_THROW(CarriedProgram("no_such_program").unpack(), std::runtime_error);
    // A failed unpack leaves no file behind.
    EXPECT_FALSE(QFile::exists(CarriedProgram::temporaryFolder() + "/no_such_program"));
}

} // namespace
