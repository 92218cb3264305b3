// The program's icon is linked into every program that uses the window library, in every size
// the desktop theme has.
#include <QFile>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(ProgramIcon, EverySizeIsInTheResources) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(QStringLiteral(":/icons/kelvandrost-%1.png").arg(size));
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/kelvandrost.svg")));
}

}  // namespace
