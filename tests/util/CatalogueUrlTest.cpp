#include "util/CatalogueUrl.h"

#include <gtest/gtest.h>

#include "util/ServedFiles.h"

namespace qb {
namespace {

TEST(EncodeUrlValue, EncodesOnlyWhatWouldChangeTheUrl) {
  const std::pair<std::string, std::string> rows[] = {
      {"2013-01-01 00:00:00", "2013-01-01%2000:00:00"},
      {"top002/sub1", "top002/sub1"},
      {"AB-12_x.y~", "AB-12_x.y~"},
      {"x&partsNo=y", "x%26partsNo%3Dy"},
      {"a#b?c%d+e", "a%23b%3Fc%25d%2Be"},
      {"\xE7\xB4\xA0", "%E7%B4%A0"},
      {"tab\tline\n", "tab%09line%0A"},
  };
  for (const auto& [value, encoded] : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(EncodeUrlValue(value), encoded);
  }
}

TEST(CatalogueRequestUrl, StaysOnTheCatalogueServer) {
  const std::string old = catalogueBaseUrl();
  ASSERT_TRUE(SetCatalogueBaseUrl("http://Catalogue.example:8080"));
  struct Row {
    std::string url;
    std::string request;  // empty: refused
  };
  const Row rows[] = {
      {"/paper/a.png", "http://Catalogue.example:8080/paper/a.png"},
      {"paper/a.png", "http://Catalogue.example:8080/paper/a.png"},
      {".evil.net/a.png", "http://Catalogue.example:8080/.evil.net/a.png"},
      {"/x/HTTP_LOGO.png", "http://Catalogue.example:8080/x/HTTP_LOGO.png"},
      {"http://catalogue.EXAMPLE:8080/a.png", "http://catalogue.EXAMPLE:8080/a.png"},
      {"HTTP://catalogue.example:08080/a.png", "HTTP://catalogue.example:08080/a.png"},
      {"http://catalogue.example/a.png", ""},
      {"https://catalogue.example:8080/a.png", ""},
      {"http://catalogue.example:8081/a.png", ""},
      {"http://other.example:8080/a.png", ""},
      {"http://catalogue.example:8080@other.example/a.png", ""},
      {"http://catalogue.example:8080\\@other.example/a.png", ""},
      {"http://catalogue.example%3A8080/a.png", ""},
      {"http:///a.png", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const Result<std::string> request = CatalogueRequestUrl(row.url);
    EXPECT_EQ(request.value_or(""), row.request);
    EXPECT_EQ(request.Error().empty(), !row.request.empty()) << request.Error();
  }
  ASSERT_TRUE(SetCatalogueBaseUrl("https://catalogue.example"));
  EXPECT_EQ(CatalogueRequestUrl("https://catalogue.example:443/a.png").value_or(""),
            "https://catalogue.example:443/a.png");
  SetCatalogueBaseUrl(old);
}

TEST(ServedFileRefusal, OnlyCatalogueFilesOutsideTheServersOwn) {
  const std::pair<const char*, bool> rows[] = {
      {"paper/thumb/a.png", true},   {"a.JPG", true},          {"d/x.jpeg", true},
      {"x.gif", true},               {"x.bmp", true},          {"x.tif", true},
      {"x.TIFF", true},              {"draw/p.svg", true},     {"draw/p.TBL", true},
      {"template/T.qx3", true},      {"sozai4/F/image.zip", true},
      {"qkprint.db", false},         {"QKPRINT.DB", false},    {"qkprint.db-journal", false},
      {"qkprint.db-wal", false},     {"qkprint.db-shm", false},
      {"qkprint.db.damaged-20260101-000000", false},
      {"verFile_DB.txt", false},     {"New_verFile_DB.txt", false},
      {"a.png.partial", false},      {"qkprint.db/a.png", false},
      {"notes.txt", false},          {"run.sh", false},        {"noextension", false},
      {"folder/", false},
  };
  for (const auto& [path, allowed] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ServedFileRefusal(path).empty(), allowed) << ServedFileRefusal(path);
  }
}

// The server's own files, read by no route: any component of the path may
// name one, in either separator and any letter case.
TEST(ServerFileRefusal, NamesTheServersOwnFilesOnly) {
  const std::pair<const char*, bool> rows[] = {
      {"qkprint.db", true},           {"QKPrint.DB-journal", true},  {"qkprint.db-wal", true},
      {"qkprint.db.damaged-20260101-000000", true},
      {"verFile_DB.txt", true},       {"template/New_verFile_DB.txt", true},
      {"template/t1.qx3.partial", true},
      {"sozai4/.F.zip.unpacked", true},  {"qkprint.db/t.qx3", true},
      {"template\\qkprint.db", true},
      {"template/t1.qx3", false},     {"notes.txt", false},        {"my.qkprint", false},
      {"sozai4/F.zip", false},        {"unpacked", false},
  };
  for (const auto& [path, own] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(!ServerFileRefusal(path).empty(), own);
  }
}

}  // namespace
}  // namespace qb
