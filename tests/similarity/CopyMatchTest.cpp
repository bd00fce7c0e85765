// Copies that are not the whole picture as it was — turned, mirrored, framed, screenshotted,
// cropped, straightened, grey — and look-alikes that are not copies, through the trim, the copy
// keys, the candidate search and the judgement.
#include "platform/similarity/BorderTrim.h"
#include "platform/similarity/CopySearch.h"
#include "tests/similarity/testset/SimilarityTestSet.h"

#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace {

using namespace similarity;

RgbImage rgbOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RgbImage pixels{rgb.width(), rgb.height(), std::vector<std::uint8_t>(std::size_t(rgb.width()) * rgb.height() * 3)};
    // Rows are copied one at a time because QImage pads each scan line to a multiple of four
    // bytes, while RgbImage is packed. At a width of 5, a row holds 15 bytes of pixels but takes
    // 16 in the QImage, so one copy of the whole block would shift every row after the first.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(pixels.rgb.data() + std::size_t(y) * rgb.width() * 3, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
    return pixels;
}

struct Print {
    ImageFingerprint print;
    CopyKeys keys;
};

// As the duplicate scan reads a photo: 96 pixels on the shorter side, frame trimmed.
Print printOf(const QImage& image)
{
    // Expanding makes the shorter side the one that becomes 96: a 960 × 640 scene turns into 144 ×
    // 96, a 540 × 1170 screenshot into 96 × 208.
    const QImage small = image.scaled(96, 96, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const RgbImage pixels = rgbOf(small);
    const ContentBox box = findContent(pixels);
    Print p{fingerprintImage(cropImage(pixels, box)), {}};
    // The aspect comes from the trimmed box, not from the image. The screenshot's photo covers
    // about 96 × 64 of its 96 × 208 pixels, so its key is near 1.5 like the original's; untrimmed
    // it would be 0.46 and describe the phone's screen.
    p.keys = copyKeysOf(p.print, float(box.width) / float(box.height));
    return p;
}

// Does the search, among a few unrelated photos, find b as a copy of a?
bool judgedCopies(const QImage& a, const QImage& b)
{
    // The pair must stay at positions 0 and 1, since the lookups below name them by position. The
    // unrelated scenes fill 2 to 4.
    std::vector<Print> prints{printOf(a), printOf(b)};
    for (std::uint32_t seed : {901u, 902u, 903u})
        prints.push_back(printOf(simtest::randomScene(seed)));
    std::vector<CopyKeys> keys;
    for (const Print& p : prints)
        keys.push_back(p.keys);
    // Candidates are directed, finder first, and one pair can be found from several starts, so the
    // starts are gathered for each direction separately.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<CopyStart>> starts;
    for (const CopyCandidate& c : findCopyCandidates(keys, thresholdsForLevel(2).maxHashDistance, 1))
        starts[{c.a, c.b}].push_back(c.start);
    // Both directions are passed because either photo may be the part and the other the whole. A
    // direction the search did not find gets an empty list from operator[], and adding that entry
    // to a std::map leaves the reference to the other list valid.
    return photosAreCopies({&prints[0].print, &prints[0].keys}, {&prints[1].print, &prints[1].keys}, starts[{0, 1}],
                           starts[{1, 0}], thresholdsForLevel(2));
}

// Ignoring the scene's own aspect fixes the shape at exactly 3:2, which the aspect checks and the
// pixel sizes worked out for the helpers below depend on. The fixed seed gives every test the same
// picture.
QImage scene() { return simtest::randomScene(77).scaled(960, 640, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }

QImage turned(const QImage& image, int degrees) { return image.transformed(QTransform().rotate(degrees)); }

QImage onCanvas(const QImage& image, QSize canvas, const QColor& colour, const std::function<void(QPainter&)>& extra = {})
{
    QImage out(canvas, QImage::Format_RGB32);
    out.fill(colour);
    QPainter painter(&out);
    painter.drawImage((canvas.width() - image.width()) / 2, (canvas.height() - image.height()) / 2, image);
    // The extra drawing comes last, so its marks lie over the canvas and the photo rather than
    // under them.
    if (extra)
        extra(painter);
    return out;
}

// A 960 × 640 picture gets a 1114 × 742 canvas, which leaves a border of 77 pixels at the sides
// and 51 above and below.
QImage framed(const QImage& image) { return onCanvas(image, image.size() * 1.16, Qt::white); }

QImage matted(const QImage& image)
{
    QImage out = onCanvas(image, image.size() * 1.14, Qt::white);
    QImage mat(out.size(), QImage::Format_RGB32);
    QPainter painter(&mat);
    // The mat darkens by about 17 levels from top to bottom, so no single colour describes the
    // whole border and the trim has to follow a slow change.
    QLinearGradient gradient(0, 0, 0, mat.height());
    gradient.setColorAt(0, QColor(233, 228, 218));
    gradient.setColorAt(1, QColor(216, 210, 198));
    painter.fillRect(mat.rect(), gradient);
    painter.drawImage((mat.width() - image.width()) / 2, (mat.height() - image.height()) / 2, image);
    return mat;
}

// A phone screenshot: the photo fitted into 540 × 1170 on black, a status bar and a navigation bar.
QImage screenshot(const QImage& image)
{
    // A 960 × 640 photo becomes 540 × 360 and starts at row 405. The white marks, near the top and
    // from row 1135, stay inside the black bars: they break the plain border without touching the
    // photo.
    return onCanvas(image.scaledToWidth(540, Qt::SmoothTransformation), {540, 1170}, Qt::black, [](QPainter& painter) {
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(20);
        painter.setFont(font);
        painter.drawText(24, 30, "12:45");
        painter.fillRect(450, 14, 30, 16, Qt::white);
        painter.drawEllipse(495, 14, 16, 16);
        painter.fillRect(220, 1135, 100, 6, Qt::white);
    });
}

QImage cropped(const QImage& image, double x, double y, double w, double h)
{
    // The fractions are cut down to whole pixels: 0.2, 0, 0.78, 0.79 of 960 × 640 gives 748 × 505
    // at (192, 0). Callers keep x + w and y + h within 1, as QImage::copy fills whatever lies
    // outside the image with blank pixels.
    return image.copy(QRect(int(x * image.width()), int(y * image.height()), int(w * image.width()), int(h * image.height())));
}

QImage straightened(const QImage& image, double degrees)
{
    QImage out(image.size(), QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painter transforms apply to the drawing in reverse order: the picture's centre moves to the
    // origin, is turned there, and moves back. Without the two shifts it would turn about its top
    // left corner.
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(0, 0, image);
    painter.end();
    // The crop removes the corners the turned picture leaves unpainted. For 960 × 640 at 3
    // degrees, the kept corner (432, 288) from the centre maps back to about (447, 310), inside
    // the picture's (480, 320). At 5 degrees it would reach about 324 vertically and take in
    // unpainted pixels.
    return cropped(out, 0.05, 0.05, 0.9, 0.9);
}

QImage recoloured(const QImage& image, const std::function<QRgb(QRgb)>& f)
{
    // RGB32 stores each pixel as one QRgb, which the cast of the scan line below relies on.
    // Writing through scanLine detaches the data, so the caller's image keeps its colours.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = f(line[x]);
    }
    return out;
}

QImage grey(const QImage& image)
{
    // Lightness, as "desaturate" does: other weights than luminance.
    return recoloured(image, [](QRgb c) {
        // Pure red gives (255 + 0) / 2 = 127 here, where the weights used in sepia would give 76,
        // so the grey copy differs in brightness as well as in colour.
        const int l = (std::max({qRed(c), qGreen(c), qBlue(c)}) + std::min({qRed(c), qGreen(c), qBlue(c)})) / 2;
        return qRgb(l, l, l);
    });
}

QImage sepia(const QImage& image)
{
    return recoloured(image, [](QRgb c) {
        const double i = 0.3 * qRed(c) + 0.59 * qGreen(c) + 0.11 * qBlue(c);
        // White becomes (255, 252, 191) and black (20, 10, 0). Only red can pass 255 (white would
        // reach 292), and blue only shrinks, so it needs no limit.
        return qRgb(std::min(255, int(i * 1.07 + 20)), std::min(255, int(i * 0.95 + 10)), int(i * 0.75));
    });
}

QImage hueTurned(const QImage& image, int degrees)
{
    return recoloured(image, [degrees](QRgb c) {
        QColor colour = QColor::fromRgb(c).toHsl();
        // Qt reports hue -1 for greys. It is raised to 0, and with saturation 0 the pixel stays
        // grey whatever the hue. The remainder keeps the sum in range: 300 + 120 becomes 60.
        // Saturation and lightness are kept, so only the hue tells the variant apart.
        return QColor::fromHsl((std::max(0, colour.hslHue()) + degrees) % 360, colour.hslSaturation(), colour.lightness()).rgb();
    });
}

// Another moment of the same scene: a part of it (the star and the ellipse on the left) moved and
// darkened. (A smaller change, of no more cells than a caption, is taken for a copy: the level
// pairs captioned copies.)
QImage burst(const QImage& image)
{
    QImage out = image.copy();
    QPainter painter(&out);
    const QRect part(0, 0, int(image.width() * 0.28), int(image.height() * 0.75));
    // The part is taken from the untouched source. At 960 × 640 it is 268 × 480 pixels and lands
    // at (144, 25), so it overlaps its old place and the leftmost 144 columns still show the
    // original.
    QImage moved = image.copy(part);
    painter.drawImage(part.topLeft() + QPoint(int(image.width() * 0.15), int(image.height() * 0.04)), recoloured(moved, [](QRgb c) {
        // Multiplying before dividing matters with whole numbers: 200 * 4 / 5 is 160, while 4 / 5
        // on its own would be 0 and turn the part black.
        return qRgb(qRed(c) * 4 / 5, qGreen(c) * 4 / 5, qBlue(c) * 4 / 5);
    }));
    return out;
}

// Both sides are made from the same original scene, so a case can alter either picture or both;
// `copies` is the verdict expected for the pair.
struct Case {
    const char* name;
    std::function<QImage(const QImage&)> a, b;
    bool copies;
};
// GoogleTest finds this through the namespace of Case and prints the name on a failure, instead of
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CopyKinds : public testing::TestWithParam<Case> {};

TEST_P(CopyKinds, FoundOrNot)
{
    const QImage original = scene();
    const Case& c = GetParam();
    EXPECT_EQ(judgedCopies(c.a(original), c.b(original)), c.copies);
}

const auto same = [](const QImage& image) { return image; };

// The names become part of the test names, so they must be unique within the suite and made of
// letters, digits and underscores. The last case alters both sides: neither picture is the plain
// original.
INSTANTIATE_TEST_SUITE_P(
    Copies, CopyKinds,
    testing::Values(
        Case{"resized", same, [](const QImage& i) { return i.scaledToWidth(500, Qt::SmoothTransformation); }, true},
        Case{"turned90", same, [](const QImage& i) { return turned(i, 90); }, true},
        Case{"turned180", same, [](const QImage& i) { return turned(i, 180); }, true},
        Case{"turned270", same, [](const QImage& i) { return turned(i, 270); }, true},
        Case{"mirrored", same, [](const QImage& i) { return i.mirrored(true, false); }, true},
        Case{"upsideDownMirror", same, [](const QImage& i) { return i.mirrored(false, true); }, true},
        Case{"whiteBorder", same, framed, true},
        Case{"gradientMat", same, matted, true},
        Case{"screenshot", same, screenshot, true},
        Case{"cropMiddle", same, [](const QImage& i) { return cropped(i, 0.075, 0.075, 0.85, 0.85); }, true},
        Case{"cropCorner", same, [](const QImage& i) { return cropped(i, 0.2, 0.0, 0.78, 0.79); }, true},
        Case{"cropBand", same, [](const QImage& i) { return cropped(i, 0.0, 0.2, 1.0, 0.68); }, true},
        Case{"straightened3", same, [](const QImage& i) { return straightened(i, 3); }, true},
        Case{"straightenedMinus2", same, [](const QImage& i) { return straightened(i, -2); }, true},
        Case{"grey", same, grey, true},
        Case{"sepia", same, sepia, true},
        Case{"framedOriginalAndCrop", framed, [](const QImage& i) { return cropped(i, 0.075, 0.075, 0.85, 0.85); }, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// In panFrames the windows cover 0.01 to 0.87 and 0.05 to 0.91 of the width. They share 0.82 of
// it, about 95 % of either window, yet neither contains the other as a picture contains its crop.
INSTANTIATE_TEST_SUITE_P(
    LookAlikes, CopyKinds,
    testing::Values(
        // Two windows of one scene 4 % apart: each shows what the other does not.
        Case{"panFrames", [](const QImage& i) { return cropped(i, 0.01, 0.04, 0.86, 0.86); },
             [](const QImage& i) { return cropped(i, 0.05, 0.04, 0.86, 0.86); }, false},
        Case{"stereoPair", [](const QImage& i) { return cropped(i, 0.02, 0.06, 0.86, 0.86); },
             [](const QImage& i) { return cropped(i, 0.06, 0.06, 0.86, 0.86).transformed(QTransform().shear(-0.02, 0), Qt::SmoothTransformation); }, false},
        Case{"burst", same, burst, false},
        Case{"handheldBurst", [](const QImage& i) { return cropped(i, 0.02, 0.02, 0.9, 0.9); },
             [](const QImage& i) { return cropped(burst(i), 0.045, 0.03, 0.9, 0.9); }, false},
        Case{"colourVariant", same, [](const QImage& i) { return hueTurned(i, 120); }, false},
        Case{"turnedColourVariant", same, [](const QImage& i) { return turned(hueTurned(i, 120), 90); }, false},
        Case{"otherPhoto", same, [](const QImage&) { return simtest::randomScene(78).scaled(960, 640); }, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct TrimCase {
    const char* name;
    std::function<QImage(const QImage&)> make;
    QRect content; // where the photo lies (in the made image's pixels); empty: the whole
};
void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class Trim : public testing::TestWithParam<TrimCase> {};

// The content found lies within two pixels of where the photo is.
TEST_P(Trim, FindsThePhoto)
{
    const QImage photo = simtest::randomScene(77).scaled(240, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage image = GetParam().make(photo);
    // An empty rectangle stands for the whole made image, whatever its size, so cases without a
    // frame check that nothing is trimmed.
    const QRect expected = GetParam().content.isEmpty() ? image.rect() : GetParam().content;
    // The image goes to the trim at its full size, without the scaling of printOf, so the box can
    // be compared directly with the pixel positions in the table.
    const ContentBox box = findContent(rgbOf(image));
    EXPECT_NEAR(box.x, expected.x(), 2);
    EXPECT_NEAR(box.y, expected.y(), 2);
    // Sizes get one pixel more than positions because errors at two opposite edges add up.
    EXPECT_NEAR(box.width, expected.width(), 3);
    EXPECT_NEAR(box.height, expected.height(), 3);
}

// The expected positions follow from the centring in onCanvas: (280 - 240) / 2 = 20 for the white
// border, (300 - 160) / 2 = 70 for the letterbox. The mat's canvas is 274 × 182, which puts the
// photo at (17, 11), within the tolerance of the 16 given.
INSTANTIATE_TEST_SUITE_P(
    Frames, Trim,
    testing::Values(
        TrimCase{"noFrame", same, {}},
        TrimCase{"whiteBorder", [](const QImage& p) { return onCanvas(p, {280, 200}, Qt::white); }, {20, 20, 240, 160}},
        TrimCase{"letterbox", [](const QImage& p) { return onCanvas(p, {240, 300}, Qt::black); }, {0, 70, 240, 160}},
        TrimCase{"gradientMat", [](const QImage& p) { return matted(p); }, {16, 11, 240, 160}},
        TrimCase{"statusBar", [](const QImage& p) {
                     return onCanvas(p, {240, 520}, Qt::black, [](QPainter& painter) {
                         // The photo covers rows 180 to 339. These marks lie in the black bars, at
                         // rows 6 to 17 and 505 to 508, so a trim that stopped at the first bright
                         // row would keep almost the whole canvas.
                         painter.fillRect(10, 6, 40, 12, Qt::white);
                         painter.fillRect(190, 6, 40, 12, Qt::white);
                         painter.fillRect(90, 505, 60, 4, Qt::white);
                     });
                 }, {0, 180, 240, 160}},
        TrimCase{"plainImage", [](const QImage& p) { QImage i(p.size(), QImage::Format_RGB32); i.fill(Qt::gray); return i; }, {}},
        TrimCase{"faintGradient", [](const QImage& p) {
                     QImage i(p.size(), QImage::Format_RGB32);
                     QPainter painter(&i);
                     QLinearGradient g(0, 0, p.width(), 0);
                     // Ten levels over 240 columns is far less than one level per column. The
                     // image changes like a mat but holds no photo, so the box must remain the
                     // whole image.
                     g.setColorAt(0, QColor(100, 100, 100));
                     g.setColorAt(1, QColor(110, 110, 110));
                     painter.fillRect(i.rect(), g);
                     return i;
                 }, {}}),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

TEST(CopyKeys, TurnedHashesAreTheHashesOfTurnedCopies)
{
    const Print original = printOf(scene());
    const Print turnedCopy = printOf(turned(scene(), 90));
    int nearest = 64;
    // The test does not depend on which entry belongs to which turn; the nearest one counts. The
    // start value of 64 is the largest distance two 64-bit hashes can have.
    for (std::uint64_t hash : original.keys.turned)
        nearest = std::min(nearest, hammingDistance(hash, turnedCopy.print.dctHash));
    EXPECT_LE(nearest, 8);
    EXPECT_GT(hammingDistance(original.print.dctHash, turnedCopy.print.dctHash), 14) << "the own hash does not find it";
    // 960 / 640 is 1.5, and the turned copy has the inverse. The tolerance allows a slight trim at
    // 144 × 96: 144 / 93 = 1.548 passes, 144 / 92 = 1.565 does not.
    EXPECT_NEAR(original.keys.aspect, 1.5f, 0.05f);
    EXPECT_NEAR(turnedCopy.keys.aspect, 1 / 1.5f, 0.03f);
}

QImage brighter(const QImage& image, int levels)
{
    return recoloured(image, [levels](QRgb c) {
        // The limit is needed because qRgb keeps only the low eight bits: 220 + 60 = 280 would
        // wrap to 24 and make a bright pixel dark.
        return qRgb(std::min(255, qRed(c) + levels), std::min(255, qGreen(c) + levels), std::min(255, qBlue(c) + levels));
    });
}

// A dark box over about 6 % of the picture, as a caption's.
QImage captioned(const QImage& image)
{
    QImage out = image.copy();
    QPainter painter(&out);
    painter.fillRect(QRect(int(image.width() * 0.1), int(image.height() * 0.8), int(image.width() * 0.5), int(image.height() * 0.12)), Qt::black);
    return out;
}

// The judgement that stops at the first value ruling a copy out gives the verdict of the whole
// comparison, for pairs ruled out by each of the values and for copies, at every level, from the
// whole picture and from a window.
TEST(CopyJudgement, StoppingEarlyGivesTheWholeComparisonsVerdict)
{
    const QImage original = scene();
    const QImage crop = cropped(original, 0.1, 0.08, 0.8, 0.84);
    struct Row {
        const char* name;
        QImage a, b;
    };
    // The names say which value a row is meant to exercise, but nothing below checks that. The
    // test only requires the two ways of judging to agree.
    const Row rows[] = {
        {.name = "a crop in its picture", .a = original, .b = crop},
        {.name = "a picture in its crop: outside", .a = crop, .b = original},
        {.name = "brightened", .a = original, .b = brighter(original, 60)},
        {.name = "grey: colour not judged", .a = original, .b = grey(original)},
        {.name = "sepia", .a = original, .b = sepia(original)},
        {.name = "colours turned: chroma", .a = original, .b = hueTurned(original, 150)},
        {.name = "another moment: changed cells", .a = original, .b = burst(original)},
        {.name = "grey with a caption: a larger share may change", .a = original, .b = grey(captioned(original))},
        {.name = "sepia, brighter: a larger difference allowed", .a = sepia(original), .b = brighter(sepia(original), 20)},
        {.name = "another photo", .a = original, .b = simtest::randomScene(904)},
    };
    int confirmed = 0, ruledOut = 0;
    for (const Row& row : rows) {
        const Print a = printOf(row.a), b = printOf(row.b);
        // Ten rows, two starts and four levels give 80 comparisons. The prints are made once per
        // row, since neither the start nor the level changes them.
        for (const Placement& start : {Placement{}, kCopyWindows[5]})
            for (int level = 0; level < 4; ++level) {
                SCOPED_TRACE(std::string(row.name) + ", level " + std::to_string(level) + (start.width < 1 ? ", from a window" : ""));
                const LevelThresholds thresholds = thresholdsForLevel(level);
                // This is the reference: the comparison is carried out in full and then held
                // against the thresholds. The call below must get the same prints, aspects and
                // start for the verdicts to be comparable.
                const bool whole = confirmsCopy(thresholds, compareCopy(a.print, a.keys.aspect, b.print, b.keys.aspect, start));
                EXPECT_EQ(judgedCopy(thresholds, a.print, a.keys.aspect, b.print, b.keys.aspect, start), whole);
                ++(whole ? confirmed : ruledOut);
            }
    }
    // Agreement alone would also hold if every pair got the same verdict. One row yields 8
    // verdicts, so more than 8 of a kind needs at least two rows contributing to it.
    EXPECT_GT(confirmed, 8);
    EXPECT_GT(ruledOut, 8);
}

} // namespace
