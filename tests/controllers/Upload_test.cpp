// The company logo through real HTTP: upload with resizing for each accepted format, refused uploads
// that keep the previous logo, serving the file, and its removal.
#include "controllers/Upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/http_client.h"
#include "support/test_images.h"
#include "support/test_server.h"

namespace quorvex::testing {
namespace {

const std::string kLogoURL = "/talvane-quorvex-company-logo.jpg";
// Success and failure both come with status 200 in these tests, so only the body tells them apart.
const char* kOk = R"({"data":"ok"})";
const char* kFailed = R"({"data":"failed"})";

// An empty filename makes multipart() write a plain form value instead of a file.
struct FilePart {
  std::string field;
  std::string filename;
  std::string bytes;
};

// Builds the body by hand: each part is a delimiter line, its headers, a blank line and the raw
// bytes, and the closing delimiter ends the body. The bytes are not escaped, so they must not
// contain the delimiter. With no files, only the closing delimiter is left.
HttpRequest multipart(const std::vector<FilePart>& files,
                      const std::string& boundary = "----QuorvexTestBoundary") {
  HttpRequest req;
  req.method = "POST";
  req.target = "/uploadLogo";
  req.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
  for (const auto& f : files) {
    req.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.field + "\"";
    if (!f.filename.empty())
      req.body += "; filename=\"" + f.filename + "\"\r\nContent-Type: application/octet-stream";
    req.body += "\r\n\r\n" + f.bytes + "\r\n";
  }
  req.body += "--" + boundary + "--\r\n";
  return req;
}

// All tests of the suite share one server and its application folder, so a logo left by one test
// would be visible to the next; SetUp removes it each time.
class LogoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Removing a file that does not exist is no error for std::filesystem::remove, so this also
  // works before the first upload.
  void SetUp() override { std::filesystem::remove(logoPath()); }

  static unsigned short port() { return server_->Port(); }
  static std::string logoPath() {
    return (server_->AppFolder() / "talvane-quorvex-company-logo.jpg").string();
  }
  static HttpResult upload(const std::string& filename, const std::string& bytes) {
    return Send(port(), multipart({{"uploadField", filename, bytes}}));
  }
  // Files in the application folder other than the database, its backups and the logs.
  static std::vector<std::string> strayFiles() {
    // The logo itself and session.json are passed over too. Whatever is left, such as a
    // half-written or temporary file, is reported by name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server_->AppFolder())) {
      std::string name = entry.path().filename().string();
      if (name != "backups" && name != "production.db" && name != "talvane-quorvex-company-logo.jpg" &&
          name != "session.json" && name != "logs")
        names.push_back(name);
    }
    return names;
  }
  static TestServer* server_;
};
TestServer* LogoTest::server_ = nullptr;

// The longer side is brought down to 150 and the shorter one follows in proportion, with the
// fraction cut off: 1000x333 gives 333 * 150 / 1000 = 49.95, so 49. A picture that already fits,
// 100x80, is not enlarged.
TEST_F(LogoTest, UploadFitsEachFormatInto150SquareAsJpeg) {
  struct Size {
    int width, height, expectedWidth, expectedHeight;
  } sizes[] = {{600, 300, 150, 75}, {300, 600, 75, 150}, {1000, 333, 150, 49}, {100, 80, 100, 80}};
  for (const char* ext : {".jpg", ".png", ".gif", ".bmp"}) {
    for (const auto& s : sizes) {
      std::string label = std::to_string(s.width) + "x" + std::to_string(s.height) + ext;
      auto res = upload("logo" + std::string(ext), MakeImage(s.width, s.height, ext));
      EXPECT_EQ(res.status, 200) << label;
      EXPECT_EQ(res.body, kOk) << label;

      auto served = Get(port(), kLogoURL);
      ASSERT_EQ(served.status, 200) << label;
      EXPECT_EQ(served.Header("Content-Type"), "image/jpeg") << label;
      // The answer must equal the stored file byte for byte, so the picture is not encoded again
      // on its way out.
      EXPECT_EQ(served.body, ReadFileBytes(logoPath())) << label;
      auto info = ReadImage(served.body);
      // The loader is picked from the bytes, which proves that PNG, GIF and BMP uploads were
      // converted and not just stored under a .jpg name.
      EXPECT_EQ(info.loader, "jpegload_buffer") << label;
      EXPECT_EQ(info.width, s.expectedWidth) << label;
      EXPECT_EQ(info.height, s.expectedHeight) << label;
    }
  }
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

// A good logo is stored first, and its bytes are compared after each refusal, both on disk and as
// served. A refused upload that had already touched the file would show up here.
TEST_F(LogoTest, RefusedUploadAnswersFailedAndKeepsThePreviousLogo) {
  ASSERT_EQ(upload("good.png", MakeImage(600, 300, ".png")).body, kOk);
  const std::string good = ReadFileBytes(logoPath());

  HttpRequest notMultipart;
  notMultipart.method = "POST";
  notMultipart.target = "/uploadLogo";
  notMultipart.headers = {{"Content-Type", "application/json"}};
  notMultipart.body = R"({"uploadField": "x"})";
  HttpRequest cutOff = multipart({{"uploadField", "a.png", MakeImage(60, 30, ".png")}});
  // The closing delimiter line is 29 bytes long: 2 dashes, the 23-character boundary, 2 dashes and
  // CR LF. Cutting 30 also takes the LF before it, so the picture is complete but the form never
  // ends.
  cutOff.body.resize(cutOff.body.size() - 30);

  struct Case {
    const char* label;
    HttpRequest request;
  } cases[] = {
      {"text file", multipart({{"uploadField", "notes.txt", "not a picture at all\n"}})},
      {"empty file", multipart({{"uploadField", "empty.jpg", ""}})},
      {"PNG declaring 30000x30000",
       multipart({{"uploadField", "bomb.png", MakeHugePngHeader(30000, 30000)}})},
      {"BMP declaring 30000x30000",
       multipart({{"uploadField", "bomb.bmp", MakeHugeBmpHeader(30000, 30000)}})},
      {"no field uploadField", multipart({{"otherField", "good.png", MakeImage(60, 30, ".png")}})},
      {"uploadField not a file", multipart({{"uploadField", "", "plain text value"}})},
      {"no parts", multipart({})},
      {"not multipart", notMultipart},
      {"cut-off body", cutOff},
  };
  // The cases share one server and run in sequence, so each one also shows that the server still
  // answers after the refusals before it.
  for (const auto& c : cases) {
    auto res = Send(port(), c.request);
    EXPECT_EQ(res.status, 200) << c.label;
    EXPECT_EQ(res.body, kFailed) << c.label;
    EXPECT_EQ(ReadFileBytes(logoPath()), good) << c.label;
    EXPECT_EQ(Get(port(), kLogoURL).body, good) << c.label;
  }
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

// One upload that cannot be decoded, one that succeeds and one without the expected field together
// produce the lines looked for below. The server runs in this process, so capturing stderr catches
// its log.
TEST_F(LogoTest, UploadLogsItsSteps) {
  ::testing::internal::CaptureStderr();
  upload("notes.txt", "not a picture");
  upload("good.png", MakeImage(60, 30, ".png"));
  Send(port(), multipart({{"otherField", "good.png", "x"}}));
  std::string log = ::testing::internal::GetCapturedStderr();
  // Each element is a std::string because the braced list needs a single type. The search includes
  // the space before and the newline after, so the text must end its log line, whatever prefix
  // comes first.
  for (std::string line :
       {std::string(58, '=') + "Uploading Start", std::string("SavePath is not empty"),
        std::string("failed to open image: image: unknown format"), "File saved: " + logoPath(),
        std::string("Error no file in the form field \"uploadField\"")})
    EXPECT_NE(log.find(" " + line + "\n"), std::string::npos) << line << "\n" << log;
}

TEST_F(LogoTest, LogoIsServedOnlyWhileItExists) {
  auto missing = Get(port(), kLogoURL);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "does not exist");

  ASSERT_EQ(upload("good.jpg", MakeImage(300, 600, ".jpg")).body, kOk);
  std::string logo = ReadFileBytes(logoPath());
  HttpRequest head;
  head.method = "HEAD";
  // The capitals differ from kLogoURL on purpose: the path is matched without regard to case.
  head.target = "/Talvane-Quorvex-Company-Logo.JPG";
  auto res = Send(port(), head);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "image/jpeg");
  // HEAD announces the size of the stored file but carries no body.
  EXPECT_EQ(res.Header("Content-Length"), std::to_string(logo.size()));
  EXPECT_EQ(res.body, "");

  // A replaced logo is served at once, never an earlier one.
  ASSERT_EQ(upload("other.png", MakeImage(100, 80, ".png")).body, kOk);
  auto info = ReadImage(Get(port(), kLogoURL).body);
  EXPECT_EQ(info.width, 100);
  EXPECT_EQ(info.height, 80);
}

TEST_F(LogoTest, ReadersSeeAWholeLogoWhileUploadsReplaceIt) {
  // Two uploaders replace the logo with pictures of different sizes while a reader keeps fetching it:
  // every answer is the absent logo or a complete JPEG of one of the two sizes.
  const std::string wide = MakeImage(600, 300, ".png");
  const std::string tall = MakeImage(300, 600, ".jpg");
  // Atomic because the reader thread polls it while the main thread clears it.
  std::atomic<bool> uploading{true};
  // Only the reader writes here, and the main thread looks at it after joining the reader, so no
  // lock is needed.
  std::vector<std::string> problems;
  std::thread reader([&] {
    while (uploading) {
      auto res = Get(port(), kLogoURL);
      // SetUp removed the logo, so the reader may well ask before the first upload has finished.
      if (res.status == 404) continue;
      try {
        auto info = ReadImage(res.body);
        // 600x300 is stored as 150x75 and 300x600 as 75x150. Another size would be a mixture of
        // the two uploads.
        bool known = (info.width == 150 && info.height == 75) || (info.width == 75 && info.height == 150);
        if (!known) problems.push_back(std::to_string(info.width) + "x" + std::to_string(info.height));
      } catch (const std::exception& e) {
        problems.push_back(e.what());
      }
    }
  });
  auto uploader = [&](const std::string& name, const std::string& bytes) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(upload(name, bytes).body, kOk) << name;
  };
  std::thread first(uploader, "wide.png", wide);
  std::thread second(uploader, "tall.jpg", tall);
  first.join();
  second.join();
  // The flag is cleared after both uploaders are done, so the reader covers all ten uploads, and
  // before the reader is joined, as its loop would not end otherwise.
  uploading = false;
  reader.join();
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(LogoTest, UploadedLogoIsTheUsersAlone) {
  ASSERT_EQ(upload("good.png", MakeImage(600, 300, ".png")).body, kOk);
  std::filesystem::perms mode = std::filesystem::status(logoPath()).permissions();
  // The comparison is exact: a single permission bit for the group or for others, or an execute
  // bit, makes it fail.
  EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LogoTest, NoGetDeletesTheLogoNorDoesAnyoneWithoutTheSecret) {
  ASSERT_EQ(upload("good.png", MakeImage(600, 300, ".png")).body, kOk);
  // An <img src="http://127.0.0.1:PORT/logoDelete"> on any site sends a GET: it deletes nothing.
  EXPECT_NE(Get(port(), "/logoDelete").body, kOk);
  HttpRequest stranger;
  stranger.method = "DELETE";
  stranger.target = "/logo";
  // The request is otherwise the one that RemovalDeletesTheLogoOnce sends with success, so the 401
  // comes from the absent secret alone.
  stranger.withSecret = false;
  EXPECT_EQ(Send(port(), stranger).status, 401);
  EXPECT_TRUE(std::filesystem::exists(logoPath()));
}

TEST_F(LogoTest, RemovalDeletesTheLogoOnce) {
  ASSERT_EQ(upload("good.png", MakeImage(600, 300, ".png")).body, kOk);
  HttpRequest removal;
  removal.method = "DELETE";
  removal.target = "/logo";
  auto first = Send(port(), removal);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, kOk);
  EXPECT_FALSE(std::filesystem::exists(logoPath()));
  EXPECT_EQ(Get(port(), kLogoURL).body, "does not exist");

  ::testing::internal::CaptureStderr();
  // With the file gone, the second removal still answers 200 but with the failed body, and the
  // reason goes to the log after the path.
  auto second = Send(port(), removal);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, kFailed);
  EXPECT_NE(log.find("remove " + logoPath() + ": "), std::string::npos) << log;
}

}  // namespace
}  // namespace quorvex::testing
