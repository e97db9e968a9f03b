/*
 * Renders small generated files, and a few real RAWs, through the public entry point, then judges
 * the finished JPEG by decoding it or by reading its tags with ExifTool. Tests set up the shared
 * recipe before they render, and what one sets stays in force until it sets something else. Files
 * are written under a temporary folder and pinned there, as render takes a pinned source and not a
 * path. The tests at the end call the metadata filters and the XMP encoder directly.
 */
#include "handoff/rendition/render.h"

#include <gmock/gmock.h>
#include <lcms2.h>

#include <ctime>
#include <thread>

#include "handoff/metadata/iptc_filter.h"
#include "handoff/metadata/xmp.h"
#include "handoff/metadata/xmp_filter.h"
#include "preview/codecs/jpeg.h"
#include "testing/exiftool.h"
#include "testing/must.h"
#include "testing/photo_files.h"
#include "testing/picture.h"
#include "testing/real_photos.h"
#include "testing/temp_dir.h"

namespace vorlen::handoff {
namespace {

using namespace vorlen::testing;
using preview::Size;

// The helpers build on one another: `rendered_from` gives the whole result, `of_file` only its
// JPEG, and `saved` puts that JPEG on disk for ExifTool. The first two return errors instead of
// failing the test, so a test can look at the kind of failure.
struct Rendition : ::testing::Test {
  TempDir temp;
  Recipe recipe{.slug = "web", .name = "Web"};

  RenditionResult<Rendered> rendered_from(const Path& path, FileKind kind = FileKind::jpeg,
                                          int rotation = 0,
                                          std::optional<NormalizedCrop> crop = {}) const {
    const auto source = must(files::PinnedSource::pin(must(files::Dir::open(path.parent_path())),
                                                      path.filename().native()));
    return render(source, kind, recipe, crop, rotation);
  }
  RenditionResult<Bytes> of_file(const Path& path, FileKind kind = FileKind::jpeg, int rotation = 0,
                                 std::optional<NormalizedCrop> crop = {}) const {
    return TRY(rendered_from(path, kind, rotation, crop)).jpeg;
  }
  // The file name is the same on each call, so a rendition has to be read before the next one is
  // saved.
  Path saved(const Path& source, FileKind kind = FileKind::jpeg) const {
    return temp.write("rendition.jpg", must(of_file(source, kind)));
  }
};

TEST_F(Rendition, IsUprightAndCroppedAsItWasDisplayed) {
  // Crosses the eight EXIF orientations with the four user rotations, because render joins both
  // into one orientation before it frames the pixels.
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    const Path source =
        temp.write("a.jpg", jpeg_file({.size = {300, 200}, .exif = {.orientation = orientation}}));
    for (const int rotation : {0, 90, 180, 270}) {
      recipe.sizing = LongEdge{150};
      recipe.crop = CropMode::full_frame;
      const preview::RgbImage whole = decoded(must(of_file(source, FileKind::jpeg, rotation)));
      // Orientations 5 to 8 lay the photo on its side, and so does a quarter turn by the user;
      // together they cancel out. Orientation 6 with rotation 90 is 300 × 200 again, so a long
      // edge of 150 makes it 150 × 100.
      const bool sideways = (orientation > 4) != (rotation % 180 != 0);
      EXPECT_EQ(whole.size(), (sideways ? Size{100, 150} : Size{150, 100}));
      // Orientation 6 is a quarter turn to the right, and 270 degrees more complete the circle, so
      // the quadrants are back where they were stored.
      if (orientation == 6 && rotation == 270) {
        EXPECT_EQ(quadrants(whole), upright_quadrants);
      }
      // This pins the direction of the turn, which sizes alone cannot show: turning right brings
      // the bottom left quadrant, blue, to the top left.
      if (orientation == 1 && rotation == 90) {
        EXPECT_EQ(quadrants(whole), "blue red white green");
      }

      // The saved crop is the top left quarter of the photo as displayed, so the result must have
      // that quadrant's colour throughout. Of a 300 × 200 photo it is 150 × 100, trimmed to the
      // middle 100 × 100 at x = 25 and scaled to 40 × 40.
      recipe.sizing = FixedSize{40, 40};
      recipe.crop = CropMode::saved_crop;
      const std::string top_left = quadrants(whole).substr(0, quadrants(whole).find(' '));
      const Bytes part =
          must(of_file(source, FileKind::jpeg, rotation, NormalizedCrop{0, 0, 0.5, 0.5}));
      EXPECT_EQ(quadrants(decoded(part)),
                top_left + ' ' + top_left + ' ' + top_left + ' ' + top_left);
    }
  }
}

// A hand-off made again, or resumed, writes what it wrote before.
TEST_F(Rendition, OfOnePhotoIsTheSameWhicheverSecondItIsMadeIn) {
  const Path source = temp.write("a.jpg", jpeg_file({.size = {300, 200}}));
  const Bytes first = must(of_file(source));
  // Waits until the clock shows another second. Two renditions made within one second could match
  // even if they carried the time.
  for (const std::time_t began = std::time(nullptr); std::time(nullptr) == began;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(must(of_file(source)), first);
}

TEST_F(Rendition, AWideGamutSourceIsConvertedToSrgb) {
  const cmsCIExyY d65{0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE adobe_rgb{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  // One curve serves the three channels, so it is freed once.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &adobe_rgb, curves);
  cmsSaveProfileToFile(profile, (temp / "wide.icc").c_str());
  cmsCloseProfile(profile);
  cmsFreeToneCurve(gamma);

  Bytes pixels;
  // A flat colour, so that JPEG compression hardly shifts the values compared below.
  for (int i = 0; i < 16 * 16; ++i) append(pixels, Bytes{100, 150, 100});
  const Path source = temp.write(
      "a.jpg",
      must(preview::encode_jpeg(must(preview::RgbImage::from_pixels({16, 16}, pixels)), 100)));
  exiftool("'-ICC_Profile<=" + (temp / "wide.icc").native() + "'", source);

  const preview::RgbImage converted = decoded(must(of_file(source)));
  // Red falls from 100 to about 66 because the same colour is more saturated when measured against
  // the narrower sRGB primaries. Pixels that were passed through unconverted would stay near 100
  // and fail here.
  EXPECT_NEAR(converted.pixels()[0], 66, 4);
  EXPECT_NEAR(converted.pixels()[1], 151, 4);
  EXPECT_THAT(exiftool("-ProfileDescription", saved(source)), ::testing::HasSubstr("sRGB"));
}

TEST_F(Rendition, KeepsWhatThePolicySays) {
  const Path source = temp.write("a.jpg", jpeg_file({.exif = {.model = "X100", .orientation = 6}}));
  // The position is written to both EXIF and XMP, and the city to both XMP and IPTC, so a filter
  // that missed one of the blocks would show.
  exiftool(
      "-ApertureValue=2 -SerialNumber=77 -GPSLatitude=51.5 -XMP:GPSLongitude=4.5 -XMP:Title=Vows "
      "-XMP-photoshop:City=Ghent -IPTC:City=Ghent -IPTC:ObjectName=Rings -XMP-tiff:Orientation=6",
      source);
  // Values stand in the order in which they are asked for below, and missing ones leave no gap.
  // Both orientations go in as 6 and come out as 1, since the pixels are already upright. Removing
  // the location takes the serial number along with the coordinates and cities.
  const std::pair<MetadataPolicy, std::string> cases[] = {
      {MetadataPolicy::keep_all, "X100|2|Vows|Rings|1|1|77|51.5|4.5|Ghent|Ghent"},
      {MetadataPolicy::remove_location, "X100|2|Vows|Rings|1|1"},
      {MetadataPolicy::remove_all_nonessential, ""},
  };
  for (const auto& [policy, expected] : cases) {
    recipe.metadata = policy;
    EXPECT_EQ(
        exiftool("-Model -ApertureValue -Title -ObjectName -EXIF:Orientation -XMP:Orientation "
                 "-SerialNumber -EXIF:GPSLatitude -XMP:GPSLongitude -XMP:City -IPTC:City",
                 saved(source)),
        expected);
  }
}

TEST_F(Rendition, SaysThatItIsInSrgbWhateverItsSourceSaid) {
  const Path source = temp.write("a.jpg", jpeg_file({.exif = {.model = "X100", .iso = 100}}));
  exiftool("-ColorSpace#=65535", source);
  // Makes sure that the setup worked; otherwise the rendition could say 1 without anything having
  // been corrected.
  ASSERT_EQ(exiftool("-ColorSpace", source), "65535");
  for (const MetadataPolicy policy : {MetadataPolicy::keep_all, MetadataPolicy::remove_location}) {
    recipe.metadata = policy;
    EXPECT_EQ(exiftool("-ColorSpace -Model", saved(source)), "1|X100");
  }
}

// Its report would otherwise blame the metadata, and advise a preset that keeps none.
TEST_F(Rendition, AJpegWhoseSegmentsCannotBeReadFailsAsUndecodable) {
  Bytes file = jpeg_file();
  const Bytes runaway{0xFF, 0xE3, 0xFF, 0xF0};  // A segment longer than the rest of the file.
  // Placed right after the two-byte start marker, so splitting the file into segments stops here,
  // before the picture data.
  file.insert(file.begin() + 2, runaway.begin(), runaway.end());
  // The outcome may not depend on the policy: decode_jpeg splits the segments before it decodes
  // and is never told what will be kept.
  for (const MetadataPolicy policy :
       {MetadataPolicy::keep_all, MetadataPolicy::remove_all_nonessential}) {
    recipe.metadata = policy;
    EXPECT_EQ(must_fail(of_file(temp.write("damaged.jpg", file))).kind,
              RenditionError::Kind::codec);
  }
}

// As the grid and the loupe show it: a file cut short is made of what could be read and says so.
TEST_F(Rendition, AJpegIsMadeOfWhatCouldBeReadOfItAsThePreviewsAre) {
  const Bytes whole = jpeg_file({.size = {600, 400}, .grain = 20});
  // The last member says whether the result must be marked as partly read.
  const std::tuple<const char*, Bytes, bool> cases[] = {
      {"whole", whole, false},
      {"stray bytes", with_stray_bytes(whole), true},
      {"cut short", ByteView(whole).first(whole.size() - 500).to_bytes(), true},
  };
  for (const auto& [name, file, partly] : cases) {
    const Rendered rendered = must(rendered_from(temp.write("a.jpg", file)));
    EXPECT_EQ(rendered.partly_read, partly) << name;
    const preview::RgbImage image = decoded(rendered.jpeg);
    // Missing data does not shrink the picture: even the file cut short keeps its full size.
    EXPECT_EQ(image.size(), (Size{600, 400})) << name;
    // Nine characters cover "red green", the two upper quadrants. The lower ones are left out, as
    // the end of the data is what the shortened file lacks.
    EXPECT_EQ(quadrants(image).substr(0, 9), "red green") << name;
  }
}

TEST_F(Rendition, KeepsNoThumbnailAndRefusesOneThatIsNotAWholeJpeg) {
  recipe.metadata = MetadataPolicy::keep_all;
  for (const bool whole : {true, false}) {
    Bytes thumbnail = jpeg_file({.size = {16, 12}});
    // Takes off the two-byte end marker, which leaves a thumbnail that starts properly but never
    // ends.
    if (!whole) thumbnail.resize(thumbnail.size() - 2);
    const Path source = temp.write("a.jpg", jpeg_file({.exif = {.model = "X100"}}));
    exiftool("'-ThumbnailImage<=" + temp.write("thumb.jpg", thumbnail).native() + "'", source);
    // Without this check, a thumbnail that was never embedded would let the first case pass for
    // the wrong reason.
    ASSERT_NE(exiftool("-ThumbnailLength", source), "");
    if (whole) {
      EXPECT_EQ(exiftool("-Model -ThumbnailLength", saved(source)), "X100");
    } else {
      // The main picture is intact here, so the failure must be put down to the metadata and not
      // to decoding.
      EXPECT_EQ(must_fail(of_file(source)).kind, RenditionError::Kind::metadata);
    }
  }
}

TEST_F(Rendition, ARawIsDevelopedOrElseTakenFromItsPreview) {
  const Path dng = temp.write("a.dng", raw_file(RawFormat::dng, {.exif = {.model = "Q3"}}));
  EXPECT_EQ(exiftool("-Comment -Model", saved(dng, FileKind::dng)),
            "Vorlen source: full RAW decode|Q3");

  const Path cr3 = temp.write("a.cr3", raw_file(RawFormat::cr3, {.preview = Size{384, 256}}));
  // render compares the policy with the file's signature before it decodes anything. A CR3 does
  // not begin as a TIFF does, so the recipe's default policy is refused even though the preview
  // could be used.
  EXPECT_EQ(must_fail(of_file(cr3, FileKind::proprietary_raw)).kind,
            RenditionError::Kind::raw_metadata_limited);
  // With nothing to preserve, the same file gets past that check and its preview is taken.
  recipe.metadata = MetadataPolicy::remove_all_nonessential;
  EXPECT_EQ(exiftool("-Comment", saved(cr3, FileKind::proprietary_raw)),
            "Vorlen source: embedded JPEG preview");
}

TEST_F(Rendition, ARawCutShortIsTakenFromItsPreviewOrFailsWithItsReason) {
  for (const bool with_preview : {true, false}) {
    const std::optional<Size> preview = with_preview ? std::optional(Size{384, 256}) : std::nullopt;
    const Bytes file = raw_file(RawFormat::dng, {.preview = preview, .tile_edge = 128});
    // The tiles are JPEG streams, and this finds the start of the last one. Cutting there leaves
    // the file's header and earlier tiles in place, so the size can still be read and only
    // unpacking fails.
    const std::size_t last_tile = ByteView(file).text().rfind("\xFF\xD8\xFF\xC4");
    const Path cut = temp.write("cut.dng", ByteView(file).first(last_tile));
    if (with_preview) {
      EXPECT_EQ(exiftool("-Comment", saved(cut, FileKind::dng)),
                "Vorlen source: embedded JPEG preview");
    } else {
      const RenditionError error = must_fail(of_file(cut, FileKind::dng));
      // decode_raw first tries the preview, which fails as `unsupported`, and then returns the
      // decoder's own error in its place.
      EXPECT_EQ(error.kind, RenditionError::Kind::codec);
      EXPECT_THAT(error.message, ::testing::HasSubstr("failed to unpack the raw image"));
    }
  }
}

// One that is a thumbnail is no picture to hand off in the photo's place.
TEST_F(Rendition, APreviewThatStandsInForTheSensorDataMustBeMoreThanAThumbnail) {
  recipe.metadata = MetadataPolicy::remove_all_nonessential;
  // Cut before its last tile as in the test above, so that the 255 × 170 preview is all there is
  // to fall back on.
  const Bytes whole = raw_file(RawFormat::dng, {.preview = Size{255, 170}, .tile_edge = 128});
  const Path cut = temp.write(
      "cut.dng", ByteView(whole).first(ByteView(whole).text().rfind("\xFF\xD8\xFF\xC4")));
  const RenditionError error = must_fail(of_file(cut, FileKind::dng));
  // decode_raw replaces only an `unsupported` failure with the decoder's error, so this kind and
  // its message reach the caller unchanged.
  EXPECT_EQ(error.kind, RenditionError::Kind::preview_too_small);
  EXPECT_THAT(error.message, ::testing::HasSubstr("is only 255 × 170 pixels"));
}

// The grid shows what a file is, whatever its name says: a JPEG saved under a RAW's name, or a RAW
// under a JPEG's, is handed off as that same picture.
TEST_F(Rendition, IsMadeOfWhatTheFileHoldsRatherThanWhatItsNameSays) {
  recipe.metadata = MetadataPolicy::keep_all;
  const Path jpeg = temp.write(
      "a.nef", jpeg_file({.size = {300, 200}, .exif = {.model = "D70s", .orientation = 6}}));
  const Path rendition = saved(jpeg, FileKind::proprietary_raw);
  // No comment is printed because annotate writes the source note only for a RAW. Orientation 6
  // turns 300 × 200 into 200 × 300.
  EXPECT_EQ(exiftool("-Model -ImageSize -Comment", rendition), "D70s|200 300");
  // The kind passed in must make no difference to the bytes, as kind_as_read settles it from the
  // contents.
  EXPECT_EQ(must(of_file(jpeg, FileKind::proprietary_raw)), must(of_file(jpeg, FileKind::jpeg)));

  // For a RAW, annotate carries metadata over only under this policy, so the model can be seen in
  // the rendition.
  recipe.metadata = MetadataPolicy::remove_location;
  const Path dng = temp.write("b.jpg", raw_file(RawFormat::dng, {.exif = {.model = "Q3"}}));
  EXPECT_EQ(exiftool("-Comment -Model", saved(dng, FileKind::jpeg)),
            "Vorlen source: full RAW decode|Q3");
}

// Two of the real NEFs are JPEGs within, which the grid shows whole; two other RAWs show an 8 × 8
// preview, which is no picture to hand off.
TEST_F(Rendition, OfTheRealRawsIsThePictureThatTheGridShowsOrSaysWhyNot) {
  SKIP_WITHOUT_REAL_PHOTOS();
  const Path nef = real_photos() / "raw/D70s-1.nef";
  // Two policies, to show that the choice of metadata does not change which picture is used.
  for (const MetadataPolicy policy :
       {MetadataPolicy::remove_all_nonessential, MetadataPolicy::keep_all}) {
    recipe.metadata = policy;
    EXPECT_EQ(exiftool("-ImageSize", saved(nef, FileKind::proprietary_raw)), "2000 3008");
  }
  // Keeps no metadata, so that `raw_metadata_limited` cannot come first and hide the failure
  // looked for here.
  recipe.metadata = MetadataPolicy::remove_all_nonessential;
  for (const char* name : {"raw/FujiFilm.raf", "raw/Panasonic.rw2"}) {
    EXPECT_EQ(must_fail(of_file(real_photos() / name, FileKind::proprietary_raw)).kind,
              RenditionError::Kind::preview_too_small)
        << name;
  }
}

TEST(HandoffMetadata, LocationGoesFromXmpAndTheRestStaysAsWritten) {
  const auto cleaned = [](std::string_view packet) {
    // A packet that is refused gives no value, and a plain word in its place lets both outcomes be
    // compared as text.
    return xmp_for_rendition(packet, {30, 20}, Location::remove).value_or("malformed");
  };
  // The GPS attribute goes in full although its value contains a `>`, and Location goes together
  // with the Orientation nested in it. What remains is adjusted to the rendition: the width 6000
  // becomes 30, and the outer Orientation 8 becomes 1.
  EXPECT_EQ(
      cleaned(R"(<a xmlns:e="urn:e" e:GPSLatitude = '1>2' xmlns="urn:a" e:PixelXDimension="6000">)"
              R"(<Location><Orientation/></Location><e:gpsTime/><Orientation>8</Orientation></a>)"),
      R"(<a xmlns:e="urn:e"  xmlns="urn:a" e:PixelXDimension="30"><Orientation>1</Orientation></a>)");
  // Among these are a document type declaration, tags that do not match and a byte that is not
  // valid UTF-8. They must be refused outright, not returned half cleaned.
  for (const char* bad : {"<!DOCTYPE a><a/>", "<a><b></a>", "<ImageWidth/>", "<a>\xff</a>"}) {
    EXPECT_EQ(cleaned(bad), "malformed") << bad;
  }
}

TEST(HandoffMetadata, PhotoshopsCopiesOfExifAndXmpGoWithTheLocation) {
  // A block is the signature, a two-byte id, an empty name padded to two bytes, a four-byte length
  // and the data: 4 + 2 + 2 + 4 + 2 = 14. The count is given because the text contains zeros, at
  // which a plain literal would end.
  const std::string kept("8BIM\x04\x25\0\0\0\0\0\2ok", 14);
  // Three bytes of data are padded to an even four, which makes 16. The padding has to go with the
  // block, or the next one would be read a byte too early.
  const std::string exif_copy("8BIM\x04\x22\0\0\0\0\0\3GPS\0", 16);
  EXPECT_EQ(ByteView(must(filter_iptc_location(exif_copy + kept))).text(), kept);
  // One byte short: the length still promises two bytes of data, but only one is there.
  EXPECT_FALSE(filter_iptc_location(kept.substr(0, 13)));
}

TEST(HandoffMetadata, EachMappingWritesItsOwnProperties) {
  const TempDir temp;
  // The expected text lists rating, label and pick flag in that order, without those that the
  // mapping does not write. So label_only gives just a label, and one_star gives no flag for a
  // maybe.
  const std::tuple<RatingMapping, Verdict, std::string> cases[] = {
      {RatingMapping::five_stars, Verdict::reject, "0|Red|False"},
      {RatingMapping::one_star, Verdict::pick, "1|Green|True"},
      {RatingMapping::one_star, Verdict::maybe, "3|Yellow"},
      {RatingMapping::label_only, Verdict::pick, "Green"},
      {RatingMapping::flag_only, Verdict::pick, "True"},
  };
  for (const auto& [mapping, verdict, expected] : cases) {
    // The first and third keywords are the same once trimmed, and the second is a control
    // character that XML cannot hold, so one keyword is left. Its & and angle brackets must
    // survive escaping.
    const std::string packet =
        encode_xmp({{" Tom & <Jo> ", "\1", "Tom & <Jo>"}, {}, verdict}, mapping);
    EXPECT_THAT(exiftool("-Subject -Rating -Label -Picked", temp.write("a.xmp", packet)),
                ::testing::StrCaseEq("Tom & <Jo>|" + expected));
  }
}

}  // namespace
}  // namespace vorlen::handoff
