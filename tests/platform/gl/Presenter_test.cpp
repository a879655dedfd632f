#include "platform/gl/Presenter.h"

#include "platform/gl/Context.h"
#include "platform/gl/RecordingApi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace gl = platform::gl;

// A present reads the layer back in bands of rows, so that a large layer is never held a second
// time whole in GL's byte order; the bands together cover every row once.
TEST(Presenter, APresentReadsTheLayerBackInBandsOfRows) {
    ASSERT_TRUE(gl::Context::shared().valid());
    gl::Presenter presenter;
    presenter.createFramebuffer(300, 200);
    presenter.setFramebuffer();
    gl::Api& api = gl::api();
    api.clearColor(0, 0, 1, 1);
    api.clear(gl::kColorBufferBit);

    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    const auto frame = presenter.presentFramebuffer();
    const auto reads = recorder.callsNamed("readPixels");
    ASSERT_GT(reads.size(), 1u);
    double rows = 0;
    for (const auto& read : reads) {
        EXPECT_EQ(read.arguments[0], 0);
        EXPECT_EQ(read.arguments[2], 300);
        EXPECT_LE(read.arguments[3], 64) << "a band of at most 64 rows";
        EXPECT_EQ(read.arguments[1], rows) << "bands follow each other from the bottom";
        rows += read.arguments[3];
    }
    EXPECT_EQ(rows, 200);
    ASSERT_EQ(frame.width, 300);
    ASSERT_EQ(frame.height, 200);
    const std::size_t last = (std::size_t(199) * 300 + 299) * 3;
    EXPECT_EQ((std::array{frame.pixels[last], frame.pixels[last + 1], frame.pixels[last + 2]}),
              (std::array<std::uint8_t, 3>{0, 0, 255}));
}
