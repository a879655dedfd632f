/*
 * Tests for Texture: pictures from files and HTTP are uploaded into storage rounded up to powers
 * of two. Textures made from one path share a cached GL texture, counted by retainCount. The tests
 * also cover the size and pixel constructors, the sampling mode, refusal of images that are too
 * large, and text labels. TearDown puts the sampling mode back to nearest and checks that the path
 * cache is empty, so every test must release each path texture it makes before it ends.
 */
#include "canvas/Graphics/Texture.h"

#include "platform/gl/Context.h"
#include "platform/gl/RecordingApi.h"
#include "testkit/GlReadback.h"
#include "testkit/LogCapture.h"
#include "testkit/LoopbackServer.h"
#include "testkit/PngPicture.h"
#include "testkit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace gl = platform::gl;
using testkit::Rgba;

namespace {

// Storage is RGBA, row by row, with rows realWidth pixels long. For example, (100, 0) in a
// 128-wide texture starts at byte 400.
Rgba pixelAt(const std::vector<std::uint8_t>& storage, int realWidth, int x, int y) {
    const std::uint8_t* p = storage.data() + (std::size_t(y) * realWidth + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// This reads back the whole padded storage, not only the picture's own area.
std::vector<std::uint8_t> contents(const Texture& texture) {
    return testkit::readTexture(texture.textureId(), texture.realWidth(), texture.realHeight());
}

// 100 x 30: a translucent red top-left corner, opaque blue elsewhere.
Rgba cornerPicture(int x, int y) {
    // The corner has alpha 128. The tests use it to see how translucent colour is stored.
    return x == 0 && y == 0 ? Rgba{255, 0, 0, 128} : Rgba{0, 0, 255, 255};
}

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        png_ = folder_.path() / "picture.png";
        ASSERT_TRUE(testkit::writePngPicture(png_, 100, 30, cornerPicture));
    }
    void TearDown() override {
        // The sampling mode is process-wide, so it is reset here before the next test. The empty
        // cache shows that each test let go of its path textures.
        Texture::setSamplingMode(gl::kNearest);
        EXPECT_TRUE(Texture::cachedTextures().empty());
    }

    std::string bytesOf(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    ScratchFolder folder_;
    std::filesystem::path png_;
};

}  // namespace

TEST_F(TextureTest, ImageIsUploadedTopRowFirstIntoPaddedStorage) {
    const auto texture = Texture::initWithPath(png_.string());
    // A 100 x 30 picture rounds up to 128 x 32 storage.
    EXPECT_EQ((std::array{texture->width(), texture->height(), texture->realWidth(), texture->realHeight()}),
              (std::array{100, 30, 128, 32}));
    EXPECT_EQ(texture->fullPath(), png_.string());
    const auto storage = contents(*texture);
    const Rgba corner = pixelAt(storage, 128, 0, 0);
    // Red 255 at alpha 128 reads back near 128, so the stored colour is scaled by its alpha. The
    // tolerance of one allows for rounding.
    EXPECT_NEAR(corner[0], 128, 1);
    EXPECT_EQ(corner[3], 128);
    EXPECT_EQ(pixelAt(storage, 128, 99, 29), (Rgba{0, 0, 255, 255}));
    // Padding to the right of and below the picture is transparent black.
    EXPECT_EQ(pixelAt(storage, 128, 100, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(storage, 128, 0, 30), (Rgba{0, 0, 0, 0}));
}

TEST_F(TextureTest, UploadLeavesTexturingAndTheBindingAsTheyWere) {
    gl::Api& api = gl::api();
    const gl::Uint mine = api.genTexture();
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        // The loop runs with texturing both off and on, so restoring either state is checked.
        enabled ? api.enable(gl::kTexture2D) : api.disable(gl::kTexture2D);
        api.bindTexture(gl::kTexture2D, mine);
        const auto fromSize = Texture::initWithWidth(20, 10);
        const auto fromFile = Texture::initForPattern(png_.string());
        EXPECT_EQ(api.isEnabled(gl::kTexture2D), enabled);
        EXPECT_EQ(gl::Uint(api.getInteger(gl::kTextureBinding2D)), mine);
        // 20 x 10 rounds up to 32 x 16.
        EXPECT_EQ((std::array{fromSize->realWidth(), fromSize->realHeight()}), (std::array{32, 16}));
    }
    // This cleans up the texture and state the test made for itself.
    api.disable(gl::kTexture2D);
    api.deleteTexture(mine);
}

TEST_F(TextureTest, SizeAndPixelConstructorsUploadWhatTheyAreGiven) {
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    const auto empty = Texture::initWithWidth(3, 5);
    // 3 x 5 rounds up to 4 x 8 storage.
    EXPECT_EQ(recorder.callsNamed("texImage2D"),
              (std::vector<gl::RecordedCall>{{"texImage2D", {gl::kTexture2D, 4, 8, 0}}}));

    std::vector<std::uint8_t> pixels(4 * 2 * 4);
    // The values i * 7 wrap modulo 256 in uint8_t. 4 x 2 is already a power of two, so the
    // readback must match byte for byte.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7);
    auto filled = Texture::initWithWidth(4, 2, pixels.data());
    EXPECT_EQ(contents(*filled), pixels);
    // A texture built from pixels has no path and stays out of the path cache.
    EXPECT_TRUE(filled->fullPath().empty());

    const gl::Uint emptyName = empty->textureId();
    const gl::Uint filledName = filled->textureId();
    recorder.clearCalls();
    filled.reset();
    // Releasing `filled` deletes only its own name. `empty` keeps its texture.
    EXPECT_EQ(recorder.callsNamed("deleteTexture"),
              (std::vector<gl::RecordedCall>{{"deleteTexture", {double(filledName)}}}));
    EXPECT_TRUE(recorder.isTexture(emptyName));
}

TEST_F(TextureTest, TexturesOfOnePathShareOneGlTextureUntilTheLastIsGone) {
    gl::Api& api = gl::api();
    auto first = Texture::initWithPath(png_.string());
    {
        gl::RecordingApi recorder;
        gl::ApiOverride override(recorder);
        auto second = Texture::initWithPath(png_.string());
        EXPECT_EQ(second->textureId(), first->textureId());
        EXPECT_EQ(second->width(), 100);
        EXPECT_EQ(second->realHeight(), 32);
        // The second texture of the same path comes from the cache without a new upload. That
        // raises retainCount to 2.
        EXPECT_TRUE(recorder.callsNamed("texImage2D").empty());  // decoded and uploaded once
        EXPECT_EQ(Texture::cachedTextures().at(png_.string()).retainCount, 2);

        // A pattern of the same path shares it too.
        auto pattern = Texture::initForPattern(png_.string());
        EXPECT_EQ(pattern->textureId(), first->textureId());
        EXPECT_EQ(Texture::cachedTextures().at(png_.string()).retainCount, 3);
        pattern.reset();
        EXPECT_EQ(Texture::cachedTextures().at(png_.string()).retainCount, 2);
        EXPECT_TRUE(recorder.callsNamed("texImage2D").empty());
        EXPECT_TRUE(api.isTexture(first->textureId()));
    }
    const gl::Uint name = first->textureId();
    auto second = Texture::initWithPath(png_.string());
    first.reset();
    // One holder is left (retainCount 1), so the name survives.
    EXPECT_TRUE(api.isTexture(name));
    EXPECT_EQ(Texture::cachedTextures().at(png_.string()).retainCount, 1);
    second.reset();
    // The last release deletes the GL texture and removes the cache entry.
    EXPECT_FALSE(api.isTexture(name));
    EXPECT_TRUE(Texture::cachedTextures().empty());
}

TEST_F(TextureTest, SamplingModeReachesOnlyTexturesMadeAfterwards) {
    gl::Api& api = gl::api();
    // Binds the texture and reads its min and mag filters, checking that both wraps clamp to the
    // edge. It then unbinds and returns 0 if the two filters differ.
    auto filterOf = [&](const Texture& texture) {
        texture.bind();
        const std::array filters{api.getTexParameteri(gl::kTexture2D, gl::kTextureMinFilter),
                                 api.getTexParameteri(gl::kTexture2D, gl::kTextureMagFilter)};
        EXPECT_EQ(api.getTexParameteri(gl::kTexture2D, gl::kTextureWrapS), gl::Int(gl::kClampToEdge));
        EXPECT_EQ(api.getTexParameteri(gl::kTexture2D, gl::kTextureWrapT), gl::Int(gl::kClampToEdge));
        api.bindTexture(gl::kTexture2D, 0);
        return filters[0] == filters[1] ? gl::Enum(filters[0]) : 0;
    };
    EXPECT_EQ(Texture::samplingMode(), gl::kNearest);
    const auto before = Texture::initWithWidth(8, 8);
    Texture::setSamplingMode(gl::kLinear);
    // Only filter values are taken. The previous mode (linear) stays.
    Texture::setSamplingMode(gl::kClampToEdge);  // not a filter: ignored
    EXPECT_EQ(Texture::samplingMode(), gl::kLinear);
    const auto after = Texture::initWithPath(png_.string());
    const auto pattern = Texture::initForPattern(png_.string());
    EXPECT_EQ(filterOf(*before), gl::kNearest);
    EXPECT_EQ(filterOf(*after), gl::kLinear);
    // A pattern gets nearest even though it was made under linear.
    EXPECT_EQ(filterOf(*pattern), gl::kNearest);
    // Each draws with its own filter from the one texture they share.
    EXPECT_EQ(filterOf(*after), gl::kLinear);
}

TEST_F(TextureTest, PicturesComeFromHttpAndBadOnesAreEmptyWithALogLine) {
    testkit::LoopbackServer server;
    server.reply("/picture.png", testkit::CannedReply(200, bytesOf(png_), "image/png"));
    server.reply("/text.png", testkit::CannedReply(200, "not a picture", "image/png"));
    const auto served = Texture::initWithPath(server.url("/picture.png"));
    EXPECT_EQ((std::array{served->width(), served->height(), served->realWidth()}), (std::array{100, 30, 128}));
    EXPECT_EQ(pixelAt(contents(*served), 128, 50, 10), (Rgba{0, 0, 255, 255}));

    const auto truncated = folder_.path() / "truncated.png";
    // Only the first 40 bytes are kept, cutting the picture data off.
    std::ofstream(truncated, std::ios::binary) << bytesOf(png_).substr(0, 40);  // the header and no pixels
    struct Case {
        std::string path;
        const char* logged;
    };
    const Case cases[] = {
        {server.url("/absent.png"), "status 404"},
        {server.url("/text.png"), "text.png"},
        {truncated.string(), "truncated.png"},
        {(folder_.path() / "absent.png").string(), "absent.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testkit::LogCapture log;
        const auto texture = Texture::initWithPath(c.path);
        EXPECT_EQ((std::array{texture->width(), texture->height(), texture->realWidth(), texture->realHeight()}),
                  (std::array{0, 0, 0, 0}));
        // A 404 reply logs its status. The other cases log the name of the file that failed.
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST_F(TextureTest, PicturesLargerThanTheLargestTextureAreRefused) {
    // The override is cleared straight after the call so the rest of the test sees the real limit.
    gl::Context::setMaxTextureSizeOverride(64);
    testkit::LogCapture log;
    const auto texture = Texture::initWithPath(png_.string());  // 100 wide: 128 > 64
    gl::Context::setMaxTextureSizeOverride(0);
    EXPECT_EQ((std::array{texture->width(), texture->height()}), (std::array{0, 0}));
    // The log names the picture's own size, not its rounded storage.
    EXPECT_TRUE(log.contains("100 x 30"));
}

TEST_F(TextureTest, ALabelIsUploadedTopLeftSmoothedAndOutsideThePathCache) {
    Texture::setSamplingMode(gl::kNearest);
    const platform::ui::TextLabel label("Hg", platform::ui::Text::font("DejaVuSans", 24), {1, 1, 1, 1});
    gl::RecordingApi recorder;
    gl::ApiOverride override(recorder);
    // The label is uploaded while the mode is nearest, yet its first texParameteri sets the min
    // filter to linear.
    const auto texture = Texture::initWithUILabelLayer(label, 320, 480);
    EXPECT_EQ((std::array{texture->width(), texture->height()}), (std::array{label.width(), label.height()}));
    EXPECT_EQ(texture->realWidth(), platform::ui::Image::nextPowerOfTwo(label.width()));
    EXPECT_EQ(texture->realHeight(), platform::ui::Image::nextPowerOfTwo(label.height()));
    EXPECT_EQ(recorder.callsNamed("texParameteri").front(),
              (gl::RecordedCall{"texParameteri", {gl::kTexture2D, gl::kTextureMinFilter, gl::kLinear}}));
    // Label textures never enter the path cache.
    EXPECT_TRUE(Texture::cachedTextures().empty());
    // The glyphs in the label's box, nothing beyond it.
    const auto storage = contents(*texture);
    int inside = 0;
    int outside = 0;
    // Every pixel with nonzero alpha is counted as inside or outside the label's width x height
    // box at the top left.
    for (int y = 0; y < texture->realHeight(); ++y) {
        for (int x = 0; x < texture->realWidth(); ++x) {
            if (pixelAt(storage, texture->realWidth(), x, y)[3] == 0) continue;
            (x < label.width() && y < label.height() ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

// A script may ask for a font of any size: a label is never stored larger than its target
// shows, rounded up to the storage's power of two.
TEST_F(TextureTest, ALabelLargerThanItsTargetIsCutToTheTargetsSize) {
    const platform::ui::TextLabel huge("Score", platform::ui::Text::font("DejaVuSans", 2000), {1, 1, 1, 1});
    // The label is far larger than its 100 x 30 target.
    const auto texture = Texture::initWithUILabelLayer(huge, 100, 30);
    ASSERT_GT(huge.width(), 128);
    ASSERT_GT(huge.height(), 32);
    EXPECT_EQ((std::array{texture->width(), texture->height()}), (std::array{huge.width(), huge.height()}));
    // The reported size stays the label's full size, but the storage is the target rounded up: 128
    // x 32.
    EXPECT_EQ((std::array{texture->realWidth(), texture->realHeight()}), (std::array{128, 32}));
    EXPECT_EQ(gl::api().getError(), gl::kNoError);
    EXPECT_TRUE(gl::api().isTexture(texture->textureId()));
}

TEST_F(TextureTest, ALabelLargerThanTheLargestTextureIsCutToIt) {
    gl::Context::setMaxTextureSizeOverride(64);
    const platform::ui::TextLabel wide("Score 42 Score 42", platform::ui::Text::font("DejaVuSans", 20), {1, 1, 1, 1});
    const platform::ui::TextLabel tall("H", platform::ui::Text::font("DejaVuSans", 90), {1, 1, 1, 1});
    // The limit is 64 during both calls. The wide label is cut in width, and the tall one in
    // height.
    const auto wideTexture = Texture::initWithUILabelLayer(wide, 320, 480);
    const auto tallTexture = Texture::initWithUILabelLayer(tall, 320, 480);
    gl::Context::setMaxTextureSizeOverride(0);
    ASSERT_GT(wide.width(), 64);
    ASSERT_GT(tall.height(), 64);
    EXPECT_EQ((std::array{wideTexture->width(), wideTexture->realWidth()}), (std::array{wide.width(), 64}));
    // Width and height still report the label's size, but storage stops at the 64 limit.
    EXPECT_EQ((std::array{tallTexture->height(), tallTexture->realHeight()}), (std::array{tall.height(), 64}));
    EXPECT_EQ(gl::api().getError(), gl::kNoError);
    EXPECT_TRUE(gl::api().isTexture(wideTexture->textureId()));
}
