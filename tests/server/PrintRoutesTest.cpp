#include <gtest/gtest.h>

#include <QBuffer>
#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "output/CPrintSession.h"
#include "output/CQxSaveSession.h"
#include "server/Dispatcher.h"

namespace qb {
namespace {

// Records what the dispatcher posts instead of running it.
class FakeWindow : public CControlWindow {
 public:
  void PostPrint(std::shared_ptr<CPrintSession> session) override {
    m_prints.push_back(std::move(session));
  }
  void PostSave(std::unique_ptr<CQxSaveSession> session) override {
    m_saves.push_back(std::move(session));
  }
  std::vector<std::shared_ptr<CPrintSession>> m_prints;
  std::vector<std::unique_ptr<CQxSaveSession>> m_saves;
};

std::string Post(CAppData* app, const std::string& target, const std::string& body) {
  CReqParse parse;
  parse.Parse("POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body);
  return BuildAnswer(app, &parse);
}

std::string Body(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

std::string PngText(int green = 255) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(qRgba(0, green, 0, 100));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + bytes.toBase64().toStdString();
}

class PrintRoutes : public testing::Test {
 protected:
  void SetUp() override { m_app.SetControlWindow(&m_window); }
  std::string Init(const std::string& body) { return Body(Post(&m_app, "/print/init", body)); }

  CAppData m_app;
  FakeWindow m_window;
  const std::string m_ok = SuccessAnswer("");
};

TEST_F(PrintRoutes, InitReadsTheSettingsAndAnswersTheIdentifier) {
  const std::string id = Init("width=210&height=297&orientation=1&printCopies=2");
  const auto session = m_app.PrintSessions().Lookup(id);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->m_widthMm, 210);
  EXPECT_EQ(session->m_heightMm, 297);
  EXPECT_EQ(session->m_nOrientation, 1);
  EXPECT_EQ(session->m_nCopies, 2);
  EXPECT_EQ(session->GetState(), CPrintSession::kNew);

  // Tenths of a millimetre are kept; orientation and copies may be left out.
  const auto label = m_app.PrintSessions().Lookup(Init("width=101.6&height=152.4mm"));
  ASSERT_NE(label, nullptr);
  EXPECT_DOUBLE_EQ(label->m_widthMm, 101.6);
  EXPECT_DOUBLE_EQ(label->m_heightMm, 152.4);
  EXPECT_EQ(label->m_nOrientation, 0);
  EXPECT_EQ(label->m_nCopies, 1);
}

// Arguments no page could print are refused with the reason, before a
// session takes one of the few places, and the session counter moves on
// only for sessions made.
TEST_F(PrintRoutes, InitRefusesArgumentsNoPageCouldPrint) {
  const std::string first = Init("width=100&height=50");
  for (const char* body :
       {"", "height=50", "width=100", "width=0&height=50", "width=1e308&height=50",
        "width=-5&height=50", "width=100&height=2000.1", "width=x&height=50",
        "width=100&height=50&printCopies=0", "width=100&height=50&printCopies=99999999999",
        "width=100&height=50&printCopies=-3", "width=100&height=50&orientation=7",
        "width=12mm&height=x&printCopies=-3"}) {
    const std::string answer = Post(&m_app, "/print/init", body);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << body << "\n" << answer;
    EXPECT_NE(answer.find("\r\nX-Quillbox-Error: bad-print-arguments\r\n"), std::string::npos)
        << body;
  }
  EXPECT_EQ(std::stoull(Init("width=100&height=50")), std::stoull(first) + 1);
}

TEST_F(PrintRoutes, AddStoresPagesKeyedInOrder) {
  const std::string id = Init("width=210&height=297");
  for (int key = 0; key < 3; ++key) {
    EXPECT_EQ(Post(&m_app, "/print/add", "id=" + id + "&img=" + PngText()), m_ok);
  }
  const auto session = m_app.PrintSessions().Lookup(id);
  EXPECT_EQ(session->PageCount(), 3);
  for (unsigned key = 0; key < 3; ++key) {
    EXPECT_EQ(session->PageImage(key).size(), QSize(4, 4));
  }
}

TEST_F(PrintRoutes, FailedAddOrEndAnswersTheServerErrorAndChangesNothing) {
  const std::string id = Init("width=210&height=297");
  ASSERT_EQ(Post(&m_app, "/print/add", "id=" + id + "&img=" + PngText()), m_ok);
  struct Row {
    const char* name;
    const char* path;
    std::string body;
    const char* reason;
  };
  const Row rows[] = {
      {"unknown id", "/print/add", "id=999999&img=" + PngText(), "unknown-print-session"},
      {"id compared exactly", "/print/add", "id=0" + id + "&img=" + PngText(),
       "unknown-print-session"},
      {"id missing", "/print/add", "img=" + PngText(), "unknown-print-session"},
      {"img missing", "/print/add", "id=" + id, "no-image"},
      {"img does not decode", "/print/add", "id=" + id + "&img=data:image/png;base64,AAAA",
       "bad-image"},
      {"img without data prefix", "/print/add", "id=" + id + "&img=image/png;base64,AAAA",
       "bad-image"},
      {"end: unknown id", "/print/end", "id=x" + id, "unknown-print-session"},
      {"end: id missing", "/print/end", "", "unknown-print-session"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Post(&m_app, row.path, row.body), ServerErrorAnswer(row.reason));
    EXPECT_EQ(m_app.PrintSessions().Lookup(id)->PageCount(), 1);
    EXPECT_TRUE(m_window.m_prints.empty());
  }
}

TEST_F(PrintRoutes, EndPostsTheSessionWhichStaysRegistered) {
  const std::string id = Init("width=210&height=297");
  EXPECT_EQ(Post(&m_app, "/print/end", "id=" + id), m_ok);
  ASSERT_EQ(m_window.m_prints.size(), 1u);
  EXPECT_EQ(m_window.m_prints[0], m_app.PrintSessions().Lookup(id));
}

TEST_F(PrintRoutes, SavePostsACopyOfTheUploadWithItsName) {
  const std::string document("%PDF-1.4\0binary\r\n\r\nbytes", 25);
  const std::string answer = Post(&m_app, "/saveqx/save?name=report.pdf", document);
  ASSERT_EQ(m_window.m_saves.size(), 1u);
  const CQxSaveSession& save = *m_window.m_saves[0];
  // The specified empty answer, with the id that save/status reads added.
  EXPECT_EQ(answer, m_ok.substr(0, m_ok.size() - 2) +
                        "Access-Control-Expose-Headers: X-Quillbox-Save-Id\r\n"
                        "X-Quillbox-Save-Id: " + save.m_strId + "\r\n\r\n");
  EXPECT_EQ(std::string(save.Data(), save.Size()), document);
  EXPECT_EQ(save.GetName(), "report.pdf");
  // The upload took an identifier of the shared counter.
  EXPECT_EQ(std::stoull(Init("width=100&height=50")), std::stoull(save.m_strId) + 1);

  // Nothing to store: no success, and nothing is posted.
  CReqParse parse;
  parse.Parse("POST /saveqx/save HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_NE(BuildAnswer(&m_app, &parse), m_ok);
  EXPECT_EQ(m_window.m_saves.size(), 1u);
}

TEST_F(PrintRoutes, SaveStatusFollowsTheDocumentFromWaitingToItsEnd) {
  Post(&m_app, "/saveqx/save?name=label.qx3", "bytes");
  ASSERT_EQ(m_window.m_saves.size(), 1u);
  const std::string id = m_window.m_saves[0]->m_strId;
  const auto status = [&] { return Post(&m_app, "/save/status", "id=" + id); };
  const std::string json = "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
                           "Content-Type: application/json\r\nContent-Length: ";
  const std::string waiting =
      "{\"id\":\"" + id + "\",\"state\":\"waiting\",\"file\":\"\",\"message\":\"\"}";
  EXPECT_EQ(status(), json + std::to_string(waiting.size()) + "\r\n\r\n" + waiting);
  // (outcome, what the page reads)
  const std::pair<std::function<void()>, std::string> ends[] = {
      {[&] { m_app.Saves().Outcomes().Saved(id, "/home/me/Documents/label (1).qx3"); },
       "\"state\":\"saved\",\"file\":\"label (1).qx3\",\"message\":\"\"}"},
      {[&] { m_app.Saves().Outcomes().Cancelled(id); },
       "\"state\":\"cancelled\",\"file\":\"\",\"message\":\"\"}"},
      {[&] { m_app.Saves().Outcomes().Failed(id, "no \"folder\""); },
       "\"state\":\"failed\",\"file\":\"\",\"message\":\"no \\\"folder\\\"\"}"},
  };
  for (const auto& [end, tail] : ends) {
    end();
    const std::string answer = status();
    EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"id\":\"" + id + "\"," + tail)) << answer;
  }
  for (const std::string body : {"id=99", "", "id="}) {
    EXPECT_EQ(Post(&m_app, "/save/status", body),
              "HTTP/1.1 404 Not Found\r\nAccess-Control-Allow-Origin: *\r\n"
              "Content-Type: application/json\r\nContent-Length: 24\r\n\r\n"
              "{\"error\":\"unknown save\"}")
        << body;
  }
}

// Many connections add to one session while the print job, on the UI thread,
// starts and reads its pages.
using PrintRoutesConcurrency = PrintRoutes;

TEST_F(PrintRoutesConcurrency, PagesFromManyThreadsLandOnceEachWhileTheJobReads) {
  constexpr int kThreads = 8;
  constexpr int kEach = 6;
  const std::string id = Init("width=210&height=297");
  const auto session = m_app.PrintSessions().Lookup(id);
  ASSERT_NE(session, nullptr);
  std::vector<std::string> bodies;  // one page colour per thread
  for (int t = 0; t < kThreads; ++t) {
    bodies.push_back("id=" + id + "&img=" + PngText(10 * t));
  }
  std::vector<std::string> answers(kThreads * kEach);
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        answers[t * kEach + i] = Post(&m_app, "/print/add", bodies[t]);
      }
    });
  }
  std::atomic<bool> sent{false};
  std::thread job([&] {
    EXPECT_TRUE(session->StartPrinting());
    while (!sent.load()) {
      const int count = session->PageCount();
      if (count > 0) {
        EXPECT_EQ(session->PageImage(static_cast<unsigned>(count - 1)).size(), QSize(4, 4));
      }
    }
  });
  for (std::thread& sender : senders) {
    sender.join();
  }
  sent = true;
  job.join();

  EXPECT_EQ(answers, std::vector<std::string>(answers.size(), m_ok));
  ASSERT_EQ(session->PageCount(), kThreads * kEach);
  std::map<int, int> pagesPerColour;
  for (int key = 0; key < kThreads * kEach; ++key) {
    const QImage page = session->PageImage(static_cast<unsigned>(key));
    ASSERT_EQ(page.size(), QSize(4, 4)) << key;
    ++pagesPerColour[qGreen(page.pixel(0, 0))];
  }
  std::map<int, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    expected[10 * t] = kEach;
  }
  EXPECT_EQ(pagesPerColour, expected);
  session->Finish();
  EXPECT_EQ(session->PageCount(), 0);
}

TEST(CQxSaveSession, SetDataStoresACopyOrNothing) {
  CQxSaveSession session("1");
  session.SetName("kept?");
  EXPECT_TRUE(session.SetData("abc", 3));
  EXPECT_EQ(session.GetName(), "");  // the data comes first, then the name
  EXPECT_EQ(std::string(session.Data(), session.Size()), "abc");
  EXPECT_FALSE(session.SetData("abc", 0));
  EXPECT_EQ(session.Data(), nullptr);
  EXPECT_FALSE(session.SetData(nullptr, 3));
  EXPECT_FALSE(session.SetData("abc", -1));
  EXPECT_EQ(session.Size(), 0u);
}

}  // namespace
}  // namespace qb
