/*
 * Checks IioAccelerometer on a sysfs-like tree in a scratch folder. find must pick the device
 * folder that has acceleration files, and read gives each axis as raw count times scale over
 * standard gravity, in g. An axis that cannot be read gives no sample at all.
 */
#include "platform/device/Accelerometer.h"

#include "platform/io/Files.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::device::Acceleration;
using platform::device::IioAccelerometer;

namespace {

constexpr double kG = 9.80665;

void write(const std::filesystem::path& file, const std::string& text) {
    ASSERT_TRUE(platform::Files::writeAtomic(file, text)) << file;
}

// A sysfs tree as the kernel shows it: values end in a newline.
class IioAccelerometerTest : public ::testing::Test {
protected:
    IioAccelerometerTest() {
        write(folder.path() / "iio:device0" / "in_temp_raw", "25\n");
        write(device / "in_accel_x_raw", "-512\n");
        write(device / "in_accel_y_raw", "0\n");
        write(device / "in_accel_z_raw", "1024\n");
        write(device / "in_accel_scale", "0.009576806\n");
    }

    ScratchFolder folder;
    // Members are initialised in declaration order, so folder exists before this path is built
    // from it.
    std::filesystem::path device = folder.path() / "iio:device1";
};

TEST_F(IioAccelerometerTest, FindsTheAccelerometerAndGivesRawTimesScaleInG) {
    const auto found = IioAccelerometer::find(folder.path());
    ASSERT_TRUE(found) << "the temperature sensor is no accelerometer, the second device is";
    const auto sample = found->read();
    ASSERT_TRUE(sample);
    EXPECT_NEAR(sample->x, -512 * 0.009576806 / kG, 1e-12);
    EXPECT_EQ(sample->y, 0);
    EXPECT_NEAR(sample->z, 1024 * 0.009576806 / kG, 1e-12);
}

// The z-axis scale of 0.5 replaces the shared one: 1024 * 0.5 = 512 m/s².
TEST_F(IioAccelerometerTest, AnAxisScaleComesBeforeTheSharedOne) {
    write(device / "in_accel_z_scale", "0.5\n");
    const auto sample = IioAccelerometer(device).read();
    ASSERT_TRUE(sample);
    EXPECT_NEAR(sample->z, 512 / kG, 1e-12);
}

TEST_F(IioAccelerometerTest, AnUnreadableAxisGivesNoSample) {
    write(device / "in_accel_y_raw", "busy\n");
    EXPECT_FALSE(IioAccelerometer(device).read());
    std::filesystem::remove(device / "in_accel_y_raw");
    EXPECT_FALSE(IioAccelerometer(device).read());
    EXPECT_FALSE(IioAccelerometer::find(folder.path() / "none"));
}

}  // namespace
