// The Forge and NeoForge installer actions, driven through the whole tool against a
// loopback mirror and Maven repository, with a fake "java" on PATH.

#include "select-server/installers/fake_java.hpp"
#include "support/harness.hpp"
#include "support/https_server.hpp"
#include "support/process_runner.hpp"
#include "support/temp_dir.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test_support::HttpsServer;
using test_support::ScriptedReply;
using test_support::TempDir;

// Expected on standard output whenever an exception or an interrupt reaches the crash hook. Its
// absence in a test shows that a failure was handled as an ordinary outcome, since the exit status
// is 0 either way.
const std::string crash_line = "Quarnix脚本出现异常!!!";
// The fake java writes this to its standard output. Tests require it to be absent from the tool's
// output, so the child's standard output must not be passed on, unlike its standard error.
const std::string java_output_marker = "JAVA-STANDARD-OUTPUT";
// Escapes that the tool's own stripping layer would remove: seen whole, they can only
// have come from the child writing to the tool's descriptor 2 itself.
const std::string java_error_bytes = "\x1b[31mjava: error line\x1b[0m\r\nno line end";

// Returns the digest as lower-case hex with the high half of each byte first: the byte 0xA3
// becomes "a3", and the 20 bytes of a SHA-1 become 40 characters.
std::string sha1_hex(const std::string& bytes) {
  // The buffer has room for the longest digest OpenSSL knows. EVP_Digest sets `length` to the
  // bytes really written, and only those may be read.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

// What differs between the two nodes, for one game version.
struct Flavour {
  // Also becomes the suffix of the test names, where googletest accepts only letters, digits and
  // underscores.
  std::string name;
  std::string menu_number;
  std::string version;
  std::string list_path;
  std::string list_reply;  // unordered, with another game version's entry; the node must pick the newest
  // Path of the newest build for `version`. SetUp scripts no other installer path, so a request
  // counted here also proves which build was picked.
  std::string installer_path;
  std::string installer_file;
  std::string reference_path;
  bool announces_download;  // "开始下载" before the downloads
  bool announces_install;   // "开始安装" after them
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Flavour. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Flavour& flavour, std::ostream* out) { *out << flavour.name; }

// BMCLAPI Forge build list, as served in December 2026: no documented order.
const Flavour forge{
    "Forge",
    "1",
    "1.20.1",
    "/forge/minecraft/1.20.1",
    R"([{"_id":"64b1d7f2","__v":0,"build":48,"mcversion":"1.20.1","modified":"2023-07-14T22:40:48.000Z",
         "version":"47.1.0","branch":null,"files":[{"format":"jar","category":"installer","hash":"5c1e"}]},
        {"_id":"66f0a9c1","__v":0,"build":52,"mcversion":"1.20.1","modified":"2024-09-22T10:12:31.000Z",
         "version":"47.2.20","branch":null,"files":[{"format":"jar","category":"installer","hash":"0b7d"}]},
        {"_id":"65a3b0e4","__v":0,"build":50,"mcversion":"1.20.1","modified":"2024-01-14T08:02:10.000Z",
         "version":"47.2.3","branch":null,"files":[{"format":"jar","category":"installer","hash":"e9a2"}]},
        {"_id":"6720c511","__v":0,"build":60,"mcversion":"1.20.2","modified":"2024-10-29T11:20:07.000Z",
         "version":"48.1.0","branch":null,"files":[{"format":"jar","category":"installer","hash":"41fd"}]}])",
    "/forge/download/52",
    "forge-installer.jar",
    "/net/minecraftforge/forge/1.20.1-47.2.20/forge-1.20.1-47.2.20-installer.jar.sha1",
    true,
    false,
};

// BMCLAPI NeoForge version list, as served in December 2026: no documented order.
const Flavour neoforge{
    "NeoForge",
    "2",
    "1.21.1",
    "/neoforge/list/1.21.1",
    R"([{"_id":"66c4e1a0","rawVersion":"neoforge-21.1.9","__v":0,
         "installerPath":"/maven/net/neoforged/neoforge/21.1.9/neoforge-21.1.9-installer.jar",
         "mcversion":"1.21.1","version":"21.1.9"},
        {"_id":"674d02b3","rawVersion":"neoforge-21.1.77","__v":0,
         "installerPath":"/maven/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar",
         "mcversion":"1.21.1","version":"21.1.77"},
        {"_id":"66d8aa05","rawVersion":"neoforge-21.1.8","__v":0,
         "installerPath":"/maven/net/neoforged/neoforge/21.1.8/neoforge-21.1.8-installer.jar",
         "mcversion":"1.21.1","version":"21.1.8"},
        {"_id":"6731b7c2","rawVersion":"neoforge-21.3.1-beta","__v":0,
         "installerPath":"/maven/net/neoforged/neoforge/21.3.1-beta/neoforge-21.3.1-beta-installer.jar",
         "mcversion":"1.21.3","version":"21.3.1-beta"}])",
    "/neoforge/version/21.1.77/download/installer.jar",
    "neoforge-installer.jar",
    "/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar.sha1",
    false,
    true,
};

// `from` must not be empty: an empty text is found at every position, so the loop would never end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again: "a" to "aa" turns "aba" into "aabaa".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Polls `condition` for a while; false when it never held.
bool eventually(const std::function<bool()>& condition) {
  // A steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    // The deadline is looked at only after the condition failed, so a condition that already holds
    // returns at once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Fails the test unless each of `texts` appears in `output`, in this order.
void expect_in_order(const std::string& output, const std::vector<std::string>& texts) {
  // End of the last match. A text listed twice therefore needs two separate occurrences, while
  // other output may stand between the matches.
  std::size_t from = 0;
  for (const std::string& text : texts) {
    const std::size_t found = output.find(text, from);
    if (found == std::string::npos) {
      ADD_FAILURE() << "missing, or out of order: \"" << text << "\" in:\n" << output;
      // Stops at the first missing text, because without its position the order of the later ones
      // cannot be judged.
      return;
    }
    from = found + text.size();
  }
}

void expect_absent(const std::string& output, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) EXPECT_EQ(output.find(text), std::string::npos) << text;
}

// Runs every test once per flavour. SetUp scripts a run that succeeds; a test then replaces one
// server reply or the fake java before it starts the tool, and relies on the later `on` for a path
// winning over the earlier one. Members are built anew for each test, but request counts and files
// left in `bin` add up when one test starts the tool several times.
class InstallerRun : public ::testing::TestWithParam<Flavour> {
 protected:
  const Flavour& flavour = GetParam();
  // The name gives the two flavours different bytes and so different digests. The padding leaves a
  // body worth cutting: for Forge 18 + 20000 bytes, of which the partial download test sends
  // 10009.
  const std::string installer_bytes = "installer of " + GetParam().name + std::string(20000, 'i');
  const std::string jar_path = "/version/" + GetParam().version + "/server";
  const std::string jar_file = "minecraft_server." + GetParam().version + ".jar";

  HttpsServer mirror;
  // Separate from the mirror, so that the counts show the digest was fetched from the Maven
  // repository and not from the server that supplied the installer.
  HttpsServer maven;
  // The folder the tool runs in. Downloads land here, and the child's recorded working directory
  // is compared with it.
  TempDir work;
  TempDir bin;
  // Stays empty and serves as a PATH on which no java can be found.
  TempDir empty_bin;

  void SetUp() override {
    // The usage counter is the one mirror path that may be asked for even when the typed version
    // is refused.
    mirror.on("/get/@:Vossel-Script", ScriptedReply::text("1"));
    mirror.on(flavour.list_path, ScriptedReply::json(flavour.list_reply));
    mirror.on(flavour.installer_path, ScriptedReply::text(installer_bytes));
    mirror.on(jar_path, ScriptedReply::text("minecraft server jar"));
    // Digest, two blanks and the file name, the layout that sha1sum prints. Other tests serve the
    // bare digest, so both forms have to be accepted.
    maven.on(flavour.reference_path,
             ScriptedReply::text(sha1_hex(installer_bytes) + "  " + flavour.installer_file + "\n"));
    fake_java::write(bin.path(), {.status = 0,
                                  .standard_output = java_output_marker + "\n",
                                  .standard_error = java_error_bytes,
                                  .before_exit = ""});
  }

  // An empty `maven_base` means the fixture's own server. Both flavours get the same base, since
  // only the path of the reference tells them apart.
  test_support::LaunchOptions launch(bool java_on_path = true, const std::string& maven_base = "") {
    const std::string reference_base = maven_base.empty() ? maven.base_url() : maven_base;
    test_support::LaunchOptions options =
        test_support::harness_launch(work, {{"usage_counter_base", mirror.base_url()},
                                            {"minecraft_mirror_base", mirror.base_url()},
                                            {"forge_maven_base", reference_base},
                                            {"neoforge_maven_base", reference_base}});
    // PATH holds this single folder, so a java installed on the machine cannot be started by
    // mistake. The fake script sets its own PATH to reach cat and readlink.
    options.environment["PATH"] = (java_on_path ? bin : empty_bin).path().string();
    return options;
  }

  // One line per prompt: the main menu, the installer menu, the game version, the confirmation,
  // and an empty line for the final Enter. For Forge that is "3\n1\n1.20.1\ny\n\n". The version
  // goes in untrimmed, which the test with blanks needs.
  std::string answers(const std::string& version) const {
    return "3\n" + flavour.menu_number + "\n" + version + "\n" + "y\n" + "\n";
  }

  test_support::Completed run(const std::string& version, bool java_on_path = true) {
    return test_support::run_piped(launch(java_on_path), answers(version));
  }

  test_support::Completed run() { return run(flavour.version); }

  // Starts the tool on a terminal and answers its prompts up to the yes.
  std::unique_ptr<test_support::PtyProcess> start_on_terminal() {
    auto tool = std::make_unique<test_support::PtyProcess>(launch());
    // Returns right after typing the yes, without waiting for any effect of it. Callers must wait
    // for a request or a record file before they interrupt.
    for (const std::string& answer : {std::string("3"), flavour.menu_number, flavour.version, std::string("y")}) {
      // The search starts at the present end of the output, so a prompt that was answered earlier
      // does not count for the next answer. Only the confirmation has a prompt with an ASCII
      // colon; the others end in the full-width one.
      if (!tool->wait_for(answer == "y" ? "(y/n): " : "：", tool->output().size())) {
        // A non-fatal failure, so the caller still gets a process object it can use.
        ADD_FAILURE() << "no prompt for " << answer << " in:\n" << tool->output();
        break;
      }
      // Enter on a terminal sends a carriage return, whereas the piped answers end in line feeds.
      tool->type(answer + "\r");
    }
    return tool;
  }

  // Types Ctrl+C and waits until the crash hook asks for Enter.
  static void interrupt(test_support::PtyProcess& tool) {
    // Taken before the key is typed, so only a prompt printed after the interrupt can satisfy the
    // wait.
    const std::size_t before = tool.output().size();
    // Byte 3 is what Ctrl+C sends. The terminal turns it into SIGINT for the whole foreground
    // process group, which is how a child in that group receives it too.
    tool.type("\x03");
    EXPECT_TRUE(tool.wait_for("回车退出", before)) << tool.output();
  }

  // After Ctrl+C: both files are gone, no outcome line was printed, and after Enter the
  // report names the interrupt.
  void finish_interrupted(test_support::PtyProcess& tool) const {
    // Checked before Enter is typed: the removals must be done by the time the crash hook waits,
    // not at exit.
    EXPECT_FALSE(exists(flavour.installer_file));
    EXPECT_FALSE(exists(jar_file));
    tool.type("\r");
    EXPECT_EQ(tool.wait_exit(), 0);
    expect_in_order(tool.output(), {crash_line, "KeyboardInterrupt", "回车退出"});
    // These would show that the interrupt had been taken for a failed check, a failed installation
    // or a success.
    expect_absent(tool.output(), {"安装器校验失败", "安装失败", "安装完成,开始清理", "下载完成"});
  }

  // The script writes "args" as soon as it starts. Nothing here deletes the file, so after several
  // runs in one test it tells whether any of them started java.
  bool java_ran() const { return fs::exists(bin / "args"); }
  bool exists(const std::string& file) const { return fs::exists(work / file); }

  // The lines the tool prints: `downloads` after the node's own announcement of them,
  // `outcome` after its announcement of the installer run.
  std::vector<std::string> lines(const std::vector<std::string>& downloads,
                                 const std::vector<std::string>& outcome) const {
    // With a download error and "安装失败", Forge gives "开始下载", the error, "安装失败", while NeoForge
    // gives the error, "开始安装", "安装失败".
    std::vector<std::string> all;
    if (flavour.announces_download) all.emplace_back("开始下载");
    all.insert(all.end(), downloads.begin(), downloads.end());
    if (flavour.announces_install) all.emplace_back("开始安装");
    all.insert(all.end(), outcome.begin(), outcome.end());
    return all;
  }
};

TEST_P(InstallerRun, SuccessfulRunPrintsItsLineAndRemovesBothFiles) {
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  expect_in_order(result.output, lines({}, {"安装完成,开始清理", "下载完成", "回车退出"}));
  expect_absent(result.output, {"安装失败", crash_line, java_output_marker});
  EXPECT_NE(result.error_output.find(java_error_bytes), std::string::npos) << result.error_output;
  // The exact argument list. The jar is named without a folder, which works only because the child
  // is started in the tool's own folder.
  EXPECT_EQ(fake_java::record(bin.path(), "args"),
            (std::vector<std::string>{"-jar", flavour.installer_file, "--installServer"}));
  EXPECT_EQ(fake_java::record(bin.path(), "cwd"), std::vector<std::string>{work.path().string()});
  EXPECT_FALSE(exists(flavour.installer_file));
  EXPECT_FALSE(exists(jar_file));
  // Exactly one request each: neither the installer nor its reference may be fetched again on
  // success.
  EXPECT_EQ(mirror.count(flavour.installer_path), 1u);
  EXPECT_EQ(maven.count(flavour.reference_path), 1u);
}

TEST_P(InstallerRun, FailingRunPrintsInstallFailedAndTheToolGoesOn) {
  struct Case {
    std::string name;
    int status;
    std::string before_exit;
  };
  // In the second case the script kills itself before its "exit 0", so an end by signal has to
  // count as a failure although no non-zero status was returned.
  const Case cases[] = {{"status 1", 1, ""}, {"signal", 0, "kill -TERM $$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the script from SetUp. Output stays the same as in the success case, so only the
    // way java ends can change the outcome.
    fake_java::write(bin.path(), {.status = c.status,
                                  .standard_output = java_output_marker + "\n",
                                  .standard_error = java_error_bytes,
                                  .before_exit = c.before_exit});
    const auto result = run();
    EXPECT_EQ(result.status, 0);
    expect_in_order(result.output, lines({}, {"安装失败", "回车退出"}));
    expect_absent(result.output, {"安装完成,开始清理", "下载完成", crash_line, java_output_marker});
    EXPECT_NE(result.error_output.find(java_error_bytes), std::string::npos);
    EXPECT_FALSE(exists(flavour.installer_file));
    EXPECT_FALSE(exists(jar_file));
  }
}

TEST_P(InstallerRun, BlanksAroundTheVersionGoEncodedIntoPathsAndAsTypedIntoTheFileName) {
  // Blanks must survive from the prompt to the file name. A tool that trimmed the answer would ask
  // for the unencoded paths and look for entries without blanks.
  const std::string typed = " " + flavour.version + " ";
  const std::string encoded = "%20" + flavour.version + "%20";
  std::string list_path = flavour.list_path;
  // Turns "/forge/minecraft/1.20.1" into "/forge/minecraft/%201.20.1%20". The list path has to
  // contain the version, or `replace` would throw on the failed search.
  list_path.replace(list_path.find(flavour.version), flavour.version.size(), encoded);
  // Only entries of the very game version typed are taken, so these carry the blanks.
  mirror.on(list_path, ScriptedReply::json(replace_all(flavour.list_reply, "\"mcversion\":\"" + flavour.version + "\"",
                                                       "\"mcversion\":\"" + typed + "\"")));
  // For Forge both places change, giving "%201.20.1%20-47.2.20". NeoForge's reference path holds
  // no game version, so nothing is found and the path stays as it was.
  maven.on(replace_all(flavour.reference_path, flavour.version + "-", encoded + "-"),
           ScriptedReply::text(sha1_hex(installer_bytes) + "\n"));
  mirror.on("/version/" + encoded + "/server", ScriptedReply::text("jar"));
  // The server jar is gone once the tool ends, so its name can only be seen from inside the run.
  // The script lists the folder while both downloads still lie there.
  fake_java::write(
      bin.path(),
      {.status = 0, .standard_output = "", .standard_error = "", .before_exit = "ls -A > \"$cd_record/listing\""});
  const auto result = run(typed);
  expect_in_order(result.output, lines({}, {"安装完成,开始清理", "下载完成"}));
  const auto listing = fake_java::record(bin.path(), "listing");
  EXPECT_NE(std::find(listing.begin(), listing.end(), "minecraft_server." + typed + ".jar"), listing.end());
  EXPECT_FALSE(exists("minecraft_server." + typed + ".jar"));
}

TEST_P(InstallerRun, NoJavaOnPathEndsInTheCrashHookAfterTheRemovals) {
  const auto result = run(flavour.version, false);
  EXPECT_EQ(result.status, 0);
  expect_in_order(result.output, {crash_line, "回车退出"});
  // A java that cannot be started is not reported as a failed installation; that line is kept for
  // installers that ran and failed or were not allowed to run.
  expect_absent(result.output, {"安装失败", "安装完成,开始清理", "下载完成"});
  EXPECT_NE(result.error_output.find("StartError: cannot run \"java\": No such file or directory"), std::string::npos)
      << result.error_output;
  EXPECT_FALSE(exists(flavour.installer_file));
  EXPECT_FALSE(exists(jar_file));
}

TEST_P(InstallerRun, FailedRemovalCarriesTheHeldFailureWhichTheReportShowsFirst) {
  // No server jar was written and java cannot start: the start failure is held while
  // the files are removed, and the jar's removal fails during its handling.
  mirror.on(jar_path, ScriptedReply::text("gone", 404));
  const auto result = run(flavour.version, false);
  // The failed server jar download is printed but does not stop the run: the tool still goes on to
  // try java.
  expect_in_order(result.output, lines({"下载错误:404"}, {crash_line, "回车退出"}));
  expect_in_order(result.error_output, {"StartError: cannot run \"java\"",
                                        "During handling of the above exception, another exception occurred",
                                        "RemovalError: cannot remove '" + jar_file + "': No such file or directory"});
  // The installer is removed before the jar, so it is gone even though the second removal throws.
  EXPECT_FALSE(exists(flavour.installer_file));
}

TEST_P(InstallerRun, InstallerMissingAfterAFailedDownloadIsNotRunAndItsRemovalFails) {
  mirror.on(flavour.installer_path, ScriptedReply::text("gone", 404));
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  // The missing installer first yields the ordinary failure line; the crash comes afterwards, from
  // trying to remove a file that was never written.
  expect_in_order(result.output, lines({"下载错误:404"}, {"安装失败", crash_line, "回车退出"}));
  expect_absent(result.output, {"下载完成"});
  EXPECT_NE(result.error_output.find("RemovalError: cannot remove '" + flavour.installer_file +
                                     "': No such file or directory"),
            std::string::npos)
      << result.error_output;
  // The server jar is still requested after the installer's download failed.
  EXPECT_EQ(mirror.count(jar_path), 1u);
  EXPECT_FALSE(java_ran());
  // The removal of the installer throws first, so the jar's removal is not reached and the jar
  // stays.
  EXPECT_TRUE(exists(jar_file));
}

TEST_P(InstallerRun, PartialInstallerIsNotRunAndBothFilesAreRemoved) {
  ScriptedReply broken = ScriptedReply::text(installer_bytes);
  // The connection ends halfway through the body. Unlike after a 404, a file is left behind, so
  // both removals succeed and no crash line appears.
  broken.break_after = installer_bytes.size() / 2;
  mirror.on(flavour.installer_path, broken);
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  // Only the fixed start of the message is compared, as the rest depends on how the broken
  // transfer is described.
  expect_in_order(result.output, lines({"下载错误:"}, {"安装失败", "回车退出"}));
  expect_absent(result.output, {"下载完成", crash_line});
  // The reason goes to standard error, while standard output shows just the general "安装失败".
  EXPECT_NE(result.error_output.find("安装器校验失败:"), std::string::npos);
  EXPECT_FALSE(java_ran());
  EXPECT_FALSE(exists(flavour.installer_file));
  EXPECT_FALSE(exists(jar_file));
}

TEST_P(InstallerRun, InstallerThatFailsTheCheckIsNotRun) {
  struct Case {
    std::string name;
    ScriptedReply reference;
  };
  // A wrong digest, no reply and a reply without a digest must all end alike: a reference that
  // cannot be had counts as a failed check, not as a check that may be skipped.
  const Case cases[] = {
      {"mismatch", ScriptedReply::text(sha1_hex("another installer") + "\n")},
      {"no reference", ScriptedReply::text("not found", 404)},
      {"no digest", ScriptedReply::text("<html>maintenance</html>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    maven.on(flavour.reference_path, c.reference);
    const auto result = run();
    EXPECT_EQ(result.status, 0);
    expect_in_order(result.output, lines({}, {"安装失败", "回车退出"}));
    expect_absent(result.output, {"安装完成,开始清理", "下载完成", crash_line});
    EXPECT_NE(result.error_output.find("安装器校验失败:"), std::string::npos);
    EXPECT_FALSE(java_ran());
    EXPECT_FALSE(exists(flavour.installer_file));
    EXPECT_FALSE(exists(jar_file));
  }
}

TEST_P(InstallerRun, InstallerReplacedWhileTheReferenceIsFetchedIsNotRun) {
  // Another writer swaps the installer while the reference is on its way: the file that
  // is checked must be the one that would run.
  maven.on(flavour.reference_path, [this](const test_support::RecordedRequest&) {
    // Runs inside the server before the reply leaves. The temporary stream closes at the end of
    // this statement, so the new bytes are in the file by the time the tool gets the digest.
    std::ofstream(work / flavour.installer_file, std::ios::binary | std::ios::trunc) << "swapped installer";
    // The digest of the bytes first downloaded. A tool that hashed the installer before fetching
    // the reference would find a match here and run the swapped file.
    return ScriptedReply::text(sha1_hex(installer_bytes) + "\n");
  });
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  expect_in_order(result.output, lines({}, {"安装失败", "回车退出"}));
  EXPECT_NE(result.error_output.find("安装器校验失败:"), std::string::npos) << result.error_output;
  EXPECT_FALSE(java_ran());
}

TEST_P(InstallerRun, UnreachableReferenceFailsTheCheck) {
  // A port with no listener makes the connection itself fail, as opposed to the error replies of
  // the test above.
  const std::string nobody_listens = "https://127.0.0.1:" + std::to_string(test_support::closed_port());
  const auto result = test_support::run_piped(launch(true, nobody_listens), answers(flavour.version));
  expect_in_order(result.output, lines({}, {"安装失败", "回车退出"}));
  expect_absent(result.output, {"下载完成"});
  EXPECT_FALSE(java_ran());
  EXPECT_FALSE(exists(flavour.installer_file));
}

TEST_P(InstallerRun, ServerJarMissingAfterAFailedDownloadFailsTheSecondRemoval) {
  mirror.on(jar_path, ScriptedReply::text("gone", 404));
  const auto result = run();
  // The success line comes before the crash: the missing server jar does not matter to the
  // installer run, only to the clean-up after it.
  expect_in_order(result.output, lines({"下载错误:404"}, {"安装完成,开始清理", crash_line}));
  EXPECT_NE(result.error_output.find("RemovalError: cannot remove '" + jar_file + "'"), std::string::npos);
  EXPECT_TRUE(java_ran());
  EXPECT_FALSE(exists(flavour.installer_file));
}

TEST_P(InstallerRun, ListWithoutAUsableEntryFailsTheLookupWithNothingPrintedOrWritten) {
  // The texts are strings because two of the cases are built from the flavour's game version. A
  // numeric "mcversion" is passed over like a foreign one, without an error of its own.
  const struct {
    const char* name;
    std::string reply, error;
  } cases[] = {
      {"empty", "[]", "JsonError: list index out of range"},
      {"other game versions only", R"([{"mcversion":"1.19.4","version":"45.0.1"},{"mcversion":1,"version":"9"}])",
       "JsonError: no entry of the list is for the game version '" + flavour.version + "'"},
      {"a match without a version", R"([{"mcversion":")" + flavour.version + R"("}])",
       "JsonError: missing member 'version'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mirror.on(flavour.list_path, ScriptedReply::json(c.reply));
    const auto result = run();
    expect_in_order(result.output, {crash_line, "回车退出"});
    expect_absent(result.output, {"开始下载", "开始安装", "下载完成"});
    EXPECT_NE(result.error_output.find(c.error), std::string::npos) << result.error_output;
    // The count runs over all cases so far, so zero means that none of them got as far as a
    // download.
    EXPECT_EQ(mirror.count(flavour.installer_path), 0u);
    EXPECT_FALSE(exists(flavour.installer_file));
    EXPECT_FALSE(exists(jar_file));
  }
}

TEST_P(InstallerRun, VersionThatWouldLeaveTheFolderIsRefusedBeforeAnyRequest) {
  // The first version would lead out of the folder through its slashes. The other two are refused
  // as well: as a segment of a path they stand for a folder, not a name.
  for (const std::string version : {"1.20/../../x", "..", "."}) {
    SCOPED_TRACE(version);
    const auto result = run(version);
    expect_in_order(result.output, {crash_line, "回车退出"});
    EXPECT_NE(result.error_output.find("UnsafeVersion: the version \"" + version + "\" cannot be part of a file name"),
              std::string::npos)
        << result.error_output;
    // Holds the requests of the earlier versions too, so each pass checks them again.
    for (const auto& request : mirror.requests()) EXPECT_EQ(request.path, "/get/@:Vossel-Script");
    EXPECT_TRUE(maven.requests().empty());
    EXPECT_FALSE(exists(flavour.installer_file));
  }
}

TEST_P(InstallerRun, CtrlCDuringTheRunEndsTheChildRemovesTheFilesAndReportsTheInterrupt) {
  // The first child dies of the Ctrl+C it shares; the second ignores it and is killed.
  for (const std::string wait : {"exec sleep 60", "trap '' INT; exec sleep 60"}) {
    SCOPED_TRACE(wait);
    // Otherwise the second pass would find the first child's pid and interrupt before its own
    // child had started.
    fs::remove(bin / "pid");
    // `exec` keeps the process id, so the recorded pid is that of the sleep. An ignored SIGINT
    // stays ignored across `exec`, which makes the second child outlive the Ctrl+C.
    fake_java::write(bin.path(), {.status = 0, .standard_output = "", .standard_error = "", .before_exit = wait});
    const auto tool = start_on_terminal();
    // Waits for a line in the record, not just for the file, since the shell creates the file
    // before it writes the pid.
    ASSERT_TRUE(eventually([&] { return !fake_java::record(bin.path(), "pid").empty(); }));
    interrupt(*tool);
    const pid_t child = std::stoi(fake_java::record(bin.path(), "pid").at(0));
    // Signal 0 sends nothing and only tests whether the process exists. A zombie still exists, so
    // -1 shows that the child was also waited for, and that before the tool asked for Enter.
    EXPECT_EQ(::kill(child, 0), -1) << "the installer still runs or was not reaped";
    finish_interrupted(*tool);
  }
}

TEST_P(InstallerRun, CtrlCWhileTheReferenceIsFetchedIsAnInterruptNotAFailedCheck) {
  ScriptedReply slow = ScriptedReply::text(sha1_hex(installer_bytes) + "\n");
  // One byte every half second: the 41 bytes take about 20 seconds, so the interrupt arrives while
  // the reply is still incomplete.
  slow.piece_size = 1;
  slow.piece_delay = std::chrono::milliseconds(500);
  maven.on(flavour.reference_path, slow);
  const auto tool = start_on_terminal();
  // Once the server has counted the request the tool is inside the fetch, the point at which the
  // interrupt has to hit.
  ASSERT_TRUE(eventually([&] { return maven.count(flavour.reference_path) > 0; }));
  interrupt(*tool);
  finish_interrupted(*tool);
  EXPECT_FALSE(java_ran());
}

INSTANTIATE_TEST_SUITE_P(Installers, InstallerRun, ::testing::Values(forge, neoforge),
                         [](const auto& info) { return info.param.name; });

// NeoForge's 1.20.1 builds keep Forge's artifact name, and the mirror writes their
// versions with or without the game version in front.
TEST(NeoForgeRun, GameVersion1_20_1InstallsTheNewestBuildByItsListedVersion) {
  HttpsServer mirror;
  HttpsServer maven;
  TempDir work;
  TempDir bin;
  const std::string installer = "neoforge 1.20.1 installer";
  // 47.1.105 is the newest by number, though as text it sorts below 47.1.99 and 47.1.12. Its
  // listed version already carries "1.20.1-", which must not be put in front a second time.
  const std::string installer_path = "/neoforge/version/1.20.1-47.1.105/download/installer.jar";
  // The group is NeoForge's but the artifact is "forge", so both the folder and the file name
  // differ from those used for later game versions.
  const std::string reference_path = "/net/neoforged/forge/1.20.1-47.1.105/forge-1.20.1-47.1.105-installer.jar.sha1";
  mirror.on("/get/@:Vossel-Script", ScriptedReply::text("1"));
  // BMCLAPI NeoForge version list for 1.20.1, as served in December 2026.
  mirror.on("/neoforge/list/1.20.1", ScriptedReply::json(R"([
      {"_id":"64e5c0d2","rawVersion":"1.20.1-47.1.12","__v":0,
       "installerPath":"/maven/net/neoforged/forge/1.20.1-47.1.12/forge-1.20.1-47.1.12-installer.jar",
       "mcversion":"1.20.1","version":"47.1.12"},
      {"_id":"65a1f7b9","rawVersion":"1.20.1-forge-47.1.105","__v":0,
       "installerPath":"/maven/net/neoforged/forge/1.20.1-47.1.105/forge-1.20.1-47.1.105-installer.jar",
       "mcversion":"1.20.1","version":"1.20.1-47.1.105"},
      {"_id":"64f2a310","rawVersion":"1.20.1-47.1.99","__v":0,
       "installerPath":"/maven/net/neoforged/forge/1.20.1-47.1.99/forge-1.20.1-47.1.99-installer.jar",
       "mcversion":"1.20.1","version":"47.1.99"}])"));
  mirror.on(installer_path, ScriptedReply::text(installer));
  mirror.on("/version/1.20.1/server", ScriptedReply::text("jar"));
  maven.on(reference_path, ScriptedReply::text(sha1_hex(installer) + "\n"));
  fake_java::write(bin.path(), {.status = 0, .standard_output = "", .standard_error = "", .before_exit = ""});
  // No Forge repository is given here, since only NeoForge's is needed for this path.
  test_support::LaunchOptions options =
      test_support::harness_launch(work, {{"usage_counter_base", mirror.base_url()},
                                          {"minecraft_mirror_base", mirror.base_url()},
                                          {"neoforge_maven_base", maven.base_url()}});
  options.environment["PATH"] = bin.path().string();
  const auto result = test_support::run_piped(options, "3\n2\n1.20.1\ny\n\n");
  expect_in_order(result.output, {"开始安装", "安装完成,开始清理", "下载完成"});
  // The other two builds have no scripted reply, so this count and the success lines together show
  // that the right one was chosen.
  EXPECT_EQ(mirror.count(installer_path), 1u);
  EXPECT_EQ(maven.count(reference_path), 1u);
  EXPECT_TRUE(fs::exists(bin / "args"));
  EXPECT_FALSE(fs::exists(work / "neoforge-installer.jar"));
  EXPECT_FALSE(fs::exists(work / "minecraft_server.1.20.1.jar"));
}

}  // namespace
