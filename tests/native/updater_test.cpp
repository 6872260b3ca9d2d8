// The updater's check and signed download over a fake HTTP client, and the replacement of the executable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "framework/bundle_archive.h"
#include "framework/install_replace.h"
#include "framework/updater.h"
#include "minisign_signer.h"

namespace {

namespace fs = std::filesystem;
using framework::DownloadEvent;
using framework::ReplaceStep;
using minisign_test::KeyPair;

// One prepared answer. A non-empty network_error takes precedence: status and body are then
// ignored.
struct Answer {
  // The defaults make the type default-constructible, which the map's operator[] needs, and the
  // implicit constructor lets the tables below write {204, ""}.
  Answer(long s = 200, std::string b = {}, std::string error = {})
      : status(s), body(std::move(b)), network_error(std::move(error)) {}
  long status;
  std::string body;
  std::string network_error;  // the transfer fails with this
};

// Answers from a map without any network and keeps the addresses in the order they were asked. The
// purpose of a request makes no difference here.
class FakeHttp : public framework::HttpClient {
 public:
  std::map<std::string, Answer> answers;
  std::vector<std::string> asked;

  framework::HttpResult get(const std::string& url, framework::HttpPurpose,
                            const std::function<bool(std::optional<std::uint64_t>)>& on_length,
                            const std::function<bool(std::string_view)>& on_body) override {
    // Recorded before the lookup, so a request to an address without an answer shows up too. The
    // tests that expect no request at all depend on this.
    asked.push_back(url);
    auto it = answers.find(url);
    // An address without an answer fails like an unknown host, with the network flag set, so a
    // wrongly expanded address cannot pass unnoticed.
    if (it == answers.end()) return {false, 0, "Could not resolve host", true};
    const Answer& a = it->second;
    if (!a.network_error.empty()) return {false, 0, a.network_error, true};
    // Only a 2xx answer reaches the callbacks. For a 404 the result is still ok with its status,
    // and the body is held back, so the updater has to judge the status itself.
    if (a.status >= 200 && a.status <= 299) {
      // The length is told once, before the first piece, and also for an empty body. A callback
      // that returns false ends the transfer without the network flag, because the caller stopped
      // it.
      if (!on_length(a.body.size())) return {false, a.status, "transfer stopped", false};
      // Pieces as a network gives them.
      for (std::size_t at = 0; at < a.body.size(); at += 1000)
        if (!on_body(std::string_view(a.body).substr(at, 1000))) return {false, a.status, "transfer stopped", false};
    }
    return {true, a.status, {}, false};
  }
};

constexpr std::string_view kTemplate =
    "https://up.example.invalid:8443/admin-api/vintra/tidlo/updater/"
    "latest?platform={{target}}&cv={{current_version}}";
// The template above with linux-x86_64 as the target and 0.9.8 as the running version. It is the
// key of the prepared answer as well as the expected request.
constexpr std::string_view kAsked =
    "https://up.example.invalid:8443/admin-api/vintra/tidlo/updater/"
    "latest?platform=linux-x86_64&cv=0.9.8";

// Folds the three outcomes of a check into one string, so a table can compare them directly. An
// error comes first and hides any update.
std::string describe(const framework::CheckResult& r) {
  if (!r.error.empty()) return r.error;
  if (!r.update) return "none";
  return "update " + r.update->version + " " + r.update->url;
}

TEST(UpdaterCheck, AsksTheExpandedAddressAndOffersOnlyAHigherVersion) {
  // The notes alone take 2 << 20 = 2097152 bytes. The JSON is well formed and its version is
  // higher, so only its size can get it refused.
  const std::string big = R"({"version":"0.9.9","notes":")" + std::string(2 << 20, 'x') + R"("})";
  // The case of an older version without our platform still expects the platform error: the
  // platform is looked up before the versions are compared.
  struct Case {
    const char* name;
    Answer answer;
    std::string expected;
  } cases[] = {
      {"nothing published", {204, ""}, "none"},
      {"the same version", {200, R"({"version":"0.9.8","url":"https://h/b","signature":"s"})"}, "none"},
      {"an older version", {200, R"({"version":"0.9.7","url":"https://h/b","signature":"s"})"}, "none"},
      {"a pre-release of the running version",
       {200, R"({"version":"0.9.8-rc.1","url":"https://h/b","signature":"s"})"},
       "none"},
      {"a higher version",
       {200, R"({"version":"0.9.9","url":"https://h/b","signature":"s"})"},
       "update 0.9.9 https://h/b"},
      {"per platform, with ours",
       {200,
        R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"m"},"linux-x86_64":{"url":"https://h/lin","signature":"l"}}})"},
       "update 1.0.0 https://h/lin"},
      {"per platform, without ours",
       {200, R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"m"}}})"},
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {"an older version per platform, without ours",
       {200, R"({"version":"0.9.0","platforms":{"darwin-aarch64":{"url":"https://h/mac","signature":"m"}}})"},
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      {"a server error", {500, "oops"}, std::string(framework::kInvalidReleaseJson)},
      {"not JSON", {200, "<html>502 Bad Gateway</html>"}, std::string(framework::kInvalidReleaseJson)},
      {"an answer too large to be a release", {200, big}, std::string(framework::kInvalidReleaseJson)},
      {"the server cannot be reached",
       {0, "", "Failed to connect to up.example.invalid port 8443"},
       "network error: Failed to connect to up.example.invalid port 8443"},
  };
  for (const auto& c : cases) {
    // A new client for each case, so the list of requests holds only those of this case.
    FakeHttp http;
    http.answers[std::string(kAsked)] = c.answer;
    // The key is left empty because a check does not need one. Only the download refuses to go on
    // without it.
    framework::UpdaterSettings settings{{std::string(kTemplate)}, "", false};
    EXPECT_EQ(describe(framework::check_for_update(http, settings, "linux-x86_64", "0.9.8")), c.expected) << c.name;
    // Exactly one request, also after a server error or a failed connection: a check does not
    // retry.
    EXPECT_EQ(http.asked, std::vector<std::string>{std::string(kAsked)}) << c.name;
  }
}

TEST(UpdaterCheck, RefusesAnAddressThatIsNotHttpsBeforeAsking) {
  const std::string loopback = "http://127.0.0.1:9/admin-api/latest?platform={{target}}&cv={{current_version}}";
  const std::string asked = "http://127.0.0.1:9/admin-api/latest?platform=linux-x86_64&cv=0.9.8";
  const std::string release = R"({"version":"0.9.9","url":"http://127.0.0.1:9/b","signature":"s"})";
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    bool loopback_allowed;
    std::string expected;
  } cases[] = {
      {"no address", {}, false, std::string(framework::kNoEndpoints)},
      {"plain http", {"http://up.example.invalid/latest"}, true, std::string(framework::kInsecureEndpoint)},
      {"plain http to this machine", {loopback}, false, std::string(framework::kInsecureEndpoint)},
      {"plain http to this machine in a test build", {loopback}, true, "update 0.9.9 http://127.0.0.1:9/b"},
      {"a look-alike of this machine",
       {"http://127.0.0.1.example.invalid/x"},
       true,
       std::string(framework::kInsecureEndpoint)},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    // The answer waits at the loopback address in every case, so a refusal comes from the address
    // and not from a missing answer.
    http.answers[asked] = {200, release};
    framework::UpdaterSettings settings{c.endpoints, "", c.loopback_allowed};
    EXPECT_EQ(describe(framework::check_for_update(http, settings, "linux-x86_64", "0.9.8")), c.expected) << c.name;
    if (c.expected.starts_with("update"))
      EXPECT_EQ(http.asked.size(), 1u) << c.name;
    else
      EXPECT_TRUE(http.asked.empty()) << c.name;
  }
}

// The first bytes of an ELF file of the given class, byte order, type and processor.
std::string elf(unsigned char cls, unsigned char data, unsigned type, unsigned machine) {
  // The literal is split because a hex escape takes in every hex digit after it: written in one
  // piece, the E of ELF would become part of the escape.
  std::string h =
      "\x7f"
      "ELF";
  // Class 1 is 32-bit and 2 is 64-bit. In the next byte, 1 stands for little-endian.
  h += static_cast<char>(cls);
  h += static_cast<char>(data);
  // Fills the identification up to 16 bytes (4 + 1 + 1 + 10), which puts the type at offset 16 and
  // the processor at 18.
  h += std::string(10, '\0');
  // The low byte goes first whatever the data argument says: processor 183 becomes b7 00.
  h += static_cast<char>(type & 0xff);
  h += static_cast<char>(type >> 8);
  h += static_cast<char>(machine & 0xff);
  h += static_cast<char>(machine >> 8);
  // The zeros bring the file to 120 bytes, more than the 64 of a full 64-bit ELF header, so a case
  // is not refused merely for being short.
  return h + std::string(100, '\0');
}

// A program of this machine's kind (x86-64), long enough to span several archive blocks.
std::string this_machines_program() { return elf(2, 1, 3, 62) + std::string(3000, 'p'); }

// One tar entry: a ustar header and the data padded to whole blocks.
std::string tar_entry(std::string_view name, std::string_view data, char type = '0', std::string_view prefix = {}) {
  // Fields that are not written below stay zero, which tar reads as empty.
  std::string h(512, '\0');
  // Overwrites as many bytes as the text has, so the header keeps its 512 bytes and the later
  // offsets stay right. The text must end within the header.
  auto put = [&](std::size_t at, std::string_view text) { h.replace(at, text.size(), text); };
  char octal[16];
  // The name field holds 100 bytes and a longer name is cut here. The long-name case carries its
  // full name as the data of an entry of type 'L' instead.
  put(0, name.substr(0, 100));
  put(100, "0000755");
  put(108, "0000000");
  put(116, "0000000");
  // Eleven octal digits and the terminator fill the 12-byte size field. 3120 bytes of data are
  // written as 00000006060.
  std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(data.size()));
  put(124, octal);
  put(136, "00000000000");
  // The checksum is taken with its own field counted as eight spaces, so they must be in place
  // before the sum below.
  put(148, "        ");
  h[156] = type;
  // The length is given because the text holds a zero byte, where a plain string would end. The
  // literal is split so that the digits 00 do not join the \0 into one octal escape.
  put(257, std::string_view("ustar\0"
                            "00",
                            8));
  put(345, prefix);
  unsigned sum = 0;
  // The bytes are added as unsigned values. With a signed char, a byte above 127 would lower the
  // sum.
  for (unsigned char c : h) sum += c;
  std::snprintf(octal, sizeof octal, "%06o", sum);
  // Six digits and the terminator replace seven of the eight spaces, and the last space stays.
  put(148, std::string_view(octal, 7));
  // 3120 bytes leave 48 in their last block and get 464 zeros. The outer remainder keeps data of
  // zero or exactly 512 bytes from getting a whole extra block.
  return h + std::string(data) + std::string((512 - data.size() % 512) % 512, '\0');
}

// Two blocks of zeros mark the end of a tar archive.
std::string tar_end() { return std::string(1024, '\0'); }

std::string gzip(std::string_view raw) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size the output can reach, so the single deflate call below can
  // finish without a loop.
  std::string out(deflateBound(&z, raw.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused rest of the buffer, which would otherwise follow the gzip stream as stray
  // zeros.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Gives each test a folder of its own that holds nothing but the old program. The tests compare
// the whole list of names with that state, so any file left behind makes them fail.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tidlo-upd-XXXXXX").string();
    // mkdtemp writes the chosen name into the string itself, so the path is taken from it only
    // afterwards. A failure here keeps the test body from running.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    target_ = root_ / "tidlo-app";
    write(target_, "old program");
    // A new file's mode depends on the umask, so it is set outright. The replacement tests compare
    // it exactly.
    fs::permissions(target_, fs::perms(0755));
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes away the right to write in the folder, and without that right its entries
    // could not be removed. Errors go to ec so that cleaning up does not throw.
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the caller goes on. An existing file is truncated first.
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string read(const fs::path& p) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    // Hidden names are listed too, so a kept previous program or a leftover staged file shows up.
    for (const auto& e : fs::directory_iterator(root_)) out.insert(e.path().filename().string());
    return out;
  }
  unsigned mode_of(const fs::path& p) const {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type. If stat
    // fails, the zeroed struct gives 0.
    return st.st_mode & 07777;
  }

  fs::path root_, target_;
};

using UpdaterDownload = TempFolder;

TEST_F(UpdaterDownload, InstallsOnlyBytesThatVerifyAgainstTheConfiguredKey) {
  // Only the first key is ever configured. The second one signs the same bytes, to show that a
  // signature sound in itself is not enough.
  const KeyPair signer, other;
  const std::string bundle =
      "\x7f"
      "ELF the new program " +
      std::string(4500, 'b');
  const std::string comment = "timestamp:1766000000\tfile:tidlo-app";
  std::string altered_comment = signer.sign(bundle, true, comment);
  // Only the last letter changes and the length stays at 14, so the signature text keeps its form
  // and the file's own signature still matches. What must fail is the signature over the trusted
  // comment.
  altered_comment.replace(altered_comment.find("file:tidlo-app"), 14, "file:tidlo-apq");
  struct Case {
    const char* name;
    std::string served, signature, pubkey;
    std::string expected;
  } cases[] = {
      {"signed with the configured key", bundle, signer.sign(bundle, true, comment), signer.pubkey_setting(), ""},
      {"signed over the raw bytes", bundle, signer.sign(bundle, false, comment), signer.pubkey_setting(), ""},
      {"signed with another key", bundle, other.sign(bundle, true, comment), signer.pubkey_setting(),
       std::string(framework::minisign::kDifferentKey)},
      {"the file altered", bundle + "!", signer.sign(bundle, true, comment), signer.pubkey_setting(),
       std::string(framework::minisign::kVerificationFailed)},
      {"the trusted comment altered", bundle, altered_comment, signer.pubkey_setting(),
       std::string(framework::minisign::kVerificationFailed)},
      {"no key configured", bundle, signer.sign(bundle, true, comment), "", std::string(framework::kNoPublicKey)},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    http.answers["https://h/bundle"] = {200, c.served};
    framework::UpdaterSettings settings{{std::string(kTemplate)}, c.pubkey, false};
    // The release carries the whole signature text once more encoded in base64, the form
    // download_verified is given it in.
    framework::Release release{"0.9.9", "", "", "https://h/bundle",
                               minisign_test::ms::encode_base64(minisign_test::bytes_of(c.signature))};
    std::vector<std::string> events;
    auto result = framework::download_verified(http, settings, release, target_, [&](const DownloadEvent& e) {
      switch (e.kind) {
        case DownloadEvent::Kind::Started:
          // A missing length would be recorded as 0 and so would not match the size expected
          // below.
          events.push_back("Started " + std::to_string(e.content_length.value_or(0)));
          break;
        case DownloadEvent::Kind::Progress:
          events.push_back("Progress " + std::to_string(e.chunk_length));
          break;
        case DownloadEvent::Kind::Finished:
          events.push_back("Finished");
      }
    });
    EXPECT_EQ(result.error, c.expected) << c.name;
    // A download only puts a file beside the executable. The old program stays as it is even when
    // the signature verifies.
    EXPECT_EQ(read(target_), "old program") << c.name;
    if (c.expected.empty()) {
      EXPECT_EQ(read(result.bundle.path), c.served) << c.name;
      // The same folder means the same file system, which a later rename over the executable
      // needs.
      EXPECT_EQ(result.bundle.path.parent_path(), root_) << c.name;
      // After success the staged file belongs to the caller. Were it not discarded, the check of
      // the names below would find it.
      framework::discard_staged(result.bundle);
    }
    // In the failing cases this test discards nothing itself, so download_verified must have
    // removed its own file.
    EXPECT_EQ(names(), std::set<std::string>{"tidlo-app"}) << c.name;
    if (c.pubkey.empty()) {
      // Without a key nothing could be verified, so the download must not even begin.
      EXPECT_TRUE(http.asked.empty()) << c.name;
      continue;
    }
    // Downloaded in full, with its events, whether or not it then verifies.
    std::vector<std::string> expected_events = {"Started " + std::to_string(c.served.size())};
    // The bundle has 21 + 4500 = 4521 bytes and the fake client hands out 1000 at a time: four
    // pieces of 1000 and one of 521. The altered file is one byte longer and ends with 522.
    for (std::size_t at = 0; at < c.served.size(); at += 1000)
      expected_events.push_back("Progress " + std::to_string(std::min<std::size_t>(1000, c.served.size() - at)));
    expected_events.push_back("Finished");
    EXPECT_EQ(events, expected_events) << c.name;
  }
}

TEST_F(UpdaterDownload, AFailedDownloadLeavesNothingBehind) {
  const KeyPair signer;
  // The fake client reports the 404 as a completed transfer, so that error has to come from the
  // updater's own look at the status. The plain http address has its answer ready, so it is
  // refused for its scheme alone.
  struct Case {
    const char* name;
    Answer answer;
    std::string url, expected;
  } cases[] = {
      {"not found", {404, "no such file"}, "https://h/bundle", "network error: the update download answered HTTP 404"},
      {"cut off",
       {0, "", "Transfer closed with 100 bytes remaining"},
       "https://h/bundle",
       "network error: Transfer closed with 100 bytes remaining"},
      {"plain http", {200, "x"}, "http://h/bundle", std::string(framework::kInsecureDownload)},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    http.answers[c.url] = c.answer;
    framework::UpdaterSettings settings{{std::string(kTemplate)}, signer.pubkey_setting(), false};
    // The signature is good for the body "x", the one served at the plain http address, so that
    // case cannot fail for a bad signature instead.
    framework::Release release{"0.9.9", "", "", c.url,
                               minisign_test::ms::encode_base64(minisign_test::bytes_of(signer.sign("x", true, "t")))};
    auto result = framework::download_verified(http, settings, release, target_, [](const DownloadEvent&) {});
    EXPECT_EQ(result.error, c.expected) << c.name;
    EXPECT_EQ(names(), std::set<std::string>{"tidlo-app"}) << c.name;
  }
}

using ExecutableReplacement = TempFolder;

TEST_F(ExecutableReplacement, AFailureAtAnyStepLeavesTheOldExecutableWhole) {
  for (ReplaceStep step : {ReplaceStep::Create, ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Mode,
                           ReplaceStep::KeepPrevious, ReplaceStep::Rename, ReplaceStep::SyncFolder}) {
    // Answers true at the one step under test, which makes that step count as failed. All the
    // others run for real.
    auto fault = [step](ReplaceStep at) { return at == step; };
    framework::Staged staged;
    std::string error = framework::stage_beside(target_, staged, fault);
    // Each stage runs only if the one before it succeeded. The loop need not know which of the
    // three calls contains the step.
    if (error.empty()) error = framework::write_staged(staged, "new program", fault);
    // replace_executable takes over the staged file and must clean up after its own failure. If
    // the error came earlier, the file is still held here and has to be discarded.
    if (error.empty())
      error = framework::replace_executable(target_, std::move(staged), fault);
    else
      framework::discard_staged(staged);
    // Also proves that the step was reached: a fault that is never asked about would leave the
    // error empty.
    EXPECT_NE(error, "") << static_cast<int>(step);
    // This holds for the last step too. Syncing the folder comes after the rename, so a failure
    // there has to bring the old program back, not merely be reported.
    EXPECT_EQ(read(target_), "old program") << static_cast<int>(step);
    EXPECT_EQ(mode_of(target_), 0755u) << static_cast<int>(step);
    // Neither the staged file nor the kept previous one may remain after a failure.
    EXPECT_EQ(names(), std::set<std::string>{"tidlo-app"}) << static_cast<int>(step);
  }
}

TEST_F(ExecutableReplacement, KeepsThePreviousOneUntilTheNewOneHasStarted) {
  std::ifstream running(target_, std::ios::binary);  // the running program keeps its own file
  framework::Staged staged;
  ASSERT_EQ(framework::stage_beside(target_, staged), "");
  ASSERT_EQ(framework::write_staged(staged, "new program"), "");
  ASSERT_EQ(framework::replace_executable(target_, std::move(staged)), "");
  EXPECT_EQ(read(target_), "new program");
  EXPECT_EQ(mode_of(target_), 0755u);
  EXPECT_EQ(read(framework::previous_path(target_)), "old program");
  // The open stream still refers to the old file, because a rename changes only what the name
  // points to. Writing the new bytes into the existing file would change what a running program
  // reads.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(running), {}), "old program");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(names(), (std::set<std::string>{"tidlo-app", ".tidlo-app.previous"}));

  // The new one would not start: the previous one goes back.
  ASSERT_EQ(framework::restore_previous(target_), "");
  EXPECT_EQ(read(target_), "old program");
  // The previous program is moved back rather than copied, so its hidden name is gone.
  EXPECT_EQ(names(), std::set<std::string>{"tidlo-app"});

  // It did start: the previous one and what a cut-short replacement left go, nothing else.
  ASSERT_EQ(framework::stage_beside(target_, staged), "");
  // Nothing was written to the staged file this time, and replacing still succeeds:
  // replace_executable does not judge the content. That is the task of check_executable.
  ASSERT_EQ(framework::replace_executable(target_, std::move(staged)), "");
  framework::Staged cut_short;
  ASSERT_EQ(framework::stage_beside(target_, cut_short), "");
  // Closes the file but leaves it on disk, as a process that ended halfway would.
  cut_short.fd.close();
  write(root_ / "notes.txt", "mine");
  // Has the form of a leftover but begins with another program's name. The clean-up must match the
  // name of its own executable, not just the pattern.
  write(root_ / ".other.update-1-abcdef01", "another program's");
  framework::forget_previous(target_);
  EXPECT_EQ(names(), (std::set<std::string>{"tidlo-app", "notes.txt", ".other.update-1-abcdef01"}));
}

TEST_F(ExecutableReplacement, RefusesAFolderThisUserCannotChange) {
  EXPECT_EQ(framework::check_replaceable(target_), "");
  // A path with no executable at it is refused as well.
  EXPECT_NE(framework::check_replaceable(root_ / "missing"), "");
  // As another user (the tests may run as root, who may write anywhere).
  fs::permissions(root_, fs::perms(0755));
  // Giving up root cannot be undone within a process, so it happens in a child and the parent
  // keeps its rights for the clean-up.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because once the user is changed the process may no longer change its
    // group. Exit code 3 tells a failed switch from a missing refusal, which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // Without root at the start, the child still owns the folder and must take its own write
    // permission away. If it did start as root, this call fails and is not needed: mode 0755
    // already keeps other users from writing.
    if (::geteuid() != 0) ::chmod(root_.c_str(), 0555);
    // The child leaves through _exit, so it runs neither the fixture's clean-up nor the rest of
    // the tests.
    std::string refusal = framework::check_replaceable(target_);
    ::_exit(refusal.find("cannot change") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The printed status is the raw value, with the exit code in its second byte: code 1 shows as
  // 256 and code 3 as 768.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read(target_), "old program");
  EXPECT_EQ(names(), std::set<std::string>{"tidlo-app"});
}

TEST_F(ExecutableReplacement, InstallsOnlyAProgramOfThisMachine) {
  // The arguments of elf are class, byte order, type and processor. Each refused ELF case differs
  // from the first accepted one in a single value, so it shows that this very field is checked.
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"a position-independent program", elf(2, 1, 3, 62), true},
      {"a fixed-address program", elf(2, 1, 2, 62), true},
      {"another processor", elf(2, 1, 3, 183), false},
      {"32-bit", elf(1, 1, 3, 62), false},
      {"a relocatable object", elf(2, 1, 1, 62), false},
      {"a script", "#!/bin/sh\necho hi\n", false},
      {"an archive", "\x1f\x8b\x08\x00 and more", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    write(root_ / "bundle", c.bytes);
    // Only whether there is an error is compared, not its wording.
    EXPECT_EQ(framework::check_executable(root_ / "bundle").empty(), c.ok) << c.name;
  }
}

}  // namespace

namespace {

TEST_F(ExecutableReplacement, FindsTheProgramInTheBundleOrInItsArchive) {
  const std::string program = this_machines_program();
  // A pax record begins with its own length, counting the digits, the space and the newline: 3 + 5
  // + 21 + 1 = 30. The number must be changed along with the path.
  const std::string pax_record = "30 path=tidlo-9/bin/tidlo-app\n";
  const std::string no_member = "The update archive holds no tidlo-app.";
  const std::string damaged = "The update archive is damaged.";
  std::string whole = gzip(tar_entry("README", "read me") + tar_entry("tidlo-app", program) + tar_end());
  std::string corrupted = whole;
  // An exclusive or with a value other than zero always changes the byte, so the compressed data
  // is sure to differ.
  corrupted[corrupted.size() / 2] ^= 0x55;
  // The two damaged cases break different layers. The one cut short is cut before compression, so
  // its gzip stream is whole, but the tar inside ends after 512 bytes of header and 1488 of the
  // 3120 bytes of data. The other has its compressed bytes changed. The archive without the
  // program holds two similar names, so the file name has to match exactly.
  struct Case {
    const char* name;
    std::string bundle, expected;
  } cases[] = {
      {"the program itself", program, ""},
      {"an archive of the program", gzip(tar_entry("tidlo-app", program) + tar_end()), ""},
      {"in a folder, after other files", whole, ""},
      {"under a ustar prefix", gzip(tar_entry("tidlo-app", program, '0', "tidlo-0.9.9/bin") + tar_end()), ""},
      {"under a long name",
       gzip(tar_entry("././@LongLink", std::string(120, 'd') + "/tidlo-app", 'L') + tar_entry("short", program) +
            tar_end()),
       ""},
      {"under a pax path", gzip(tar_entry("PaxHeader", pax_record, 'x') + tar_entry("x", program) + tar_end()), ""},
      {"an archive without it", gzip(tar_entry("tidlo", program) + tar_entry("tidlo-app.sig", "s") + tar_end()),
       no_member},
      {"only a link by that name", gzip(tar_entry("tidlo-app", "", '2') + tar_end()), no_member},
      {"a member that is no program", gzip(tar_entry("tidlo-app", "#!/bin/sh\necho\n") + tar_end()),
       "The update bundle is not a program for this system."},
      {"an archive cut short", gzip((tar_entry("tidlo-app", program)).substr(0, 2000)), damaged},
      {"a damaged archive", corrupted, damaged},
      {"neither", "PK\x03\x04 a zip file",
       "The update bundle is neither a program for this system nor an archive holding one."},
  };
  for (const auto& c : cases) {
    framework::Staged bundle, found;
    ASSERT_EQ(framework::stage_beside(target_, bundle), "");
    ASSERT_EQ(framework::write_staged(bundle, c.bundle), "");
    // The bundle is handed over for good. On failure this test discards nothing, so
    // program_of_bundle has to remove both the bundle and anything it had unpacked.
    EXPECT_EQ(framework::program_of_bundle(target_, std::move(bundle), found), c.expected) << c.name;
    if (c.expected.empty()) {
      // Exactly the program's bytes, without the zeros that pad its last block in the archive.
      EXPECT_EQ(read(found.path), program) << c.name;
      ASSERT_EQ(framework::replace_executable(target_, std::move(found)), "") << c.name;
      EXPECT_EQ(read(target_), program) << c.name;
      // Puts the old program back, so that the next case starts from the same folder and the
      // checks below hold for every case.
      ASSERT_EQ(framework::restore_previous(target_), "") << c.name;
    }
    EXPECT_EQ(read(target_), "old program") << c.name;
    EXPECT_EQ(names(), std::set<std::string>{"tidlo-app"}) << c.name;
  }
}

}  // namespace
