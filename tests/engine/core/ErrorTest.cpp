/*
 * Checks that the Error factories set the right kind and build what() from a fixed prefix and the
 * given detail, and that an Error made from a std::error_code can be caught as std::exception.
 */
#include "engine/core/Error.h"

#include <gtest/gtest.h>

using tessaline::Error;

TEST(EngineError, DisplayTextIsPrefixAndDetail) {
    // Message is the one kind here without a prefix, so its text must come back unchanged.
    const struct { Error error; Error::Kind kind; const char* text; } cases[] = {
        {Error::io("No such file or directory"), Error::Kind::Io, "IO error: No such file or directory"},
        {Error::imageDecode("Not a JPEG file"), Error::Kind::ImageDecode, "Image error: Not a JPEG file"},
        {Error::exif("bad tag"), Error::Kind::Exif, "EXIF error: bad tag"},
        {Error::json("oops"), Error::Kind::Json, "JSON error: oops"},
        {Error::invalidArgument("bad clip id: x"), Error::Kind::InvalidArgument, "Invalid argument: bad clip id: x"},
        {Error::notFound("/no/such"), Error::Kind::NotFound, "Not found: /no/such"},
        {Error::message("timeline not built"), Error::Kind::Message, "timeline not built"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(EngineError, CarriesTheErrorCodeTextAndCatchesAsStdException) {
    try {
        throw Error::io(std::make_error_code(std::errc::permission_denied));
    } catch (const std::exception& e) {
        // The expected detail comes from the same error code, because the wording of system
        // messages differs between platforms.
        EXPECT_EQ(std::string(e.what()), "IO error: " + std::make_error_code(std::errc::permission_denied).message());
    }
}
