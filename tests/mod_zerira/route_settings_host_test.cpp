// The four directives, read by zerira-host from configuration snippets; a probe handler built
// with the module answers each request with the settings record its route sees.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "host_support.h"

namespace {

using zerira_test::Host;
using zerira_test::ScratchDirectory;

// The shared directory with the stand-in that records registrations ("refused" is refused).
std::string SharedDirectoryWithStandIn(const ScratchDirectory& dir) {
  std::string shared = dir.file("share");
  // Each mkdir makes one level, so the outer directory has to come before ZERira inside it.
  mkdir(shared.c_str(), 0700);
  mkdir((shared + "/ZERira").c_str(), 0700);
  // The stream is a temporary that ends with this statement, so the copy is flushed and closed
  // before the path is returned and a host can load the library.
  std::ofstream(shared + "/ZERira/libqvauth.so", std::ios::binary)
      << zerira_test::ReadWholeFile(ZERIRA_MODULE_FIXTURE_DIR "/good/libqvauth.so");
  return shared;
}

// The "Register NAME" lines of the stand-in's record, in order.
std::string Registrations(const std::string& record) {
  std::string calls = zerira_test::ReadWholeFile(record);
  std::string registrations;
  for (size_t at = calls.find("Register "); at != std::string::npos;
       at = calls.find("Register ", at + 1)) {
    // The + 1 takes the newline along: for "AddRef\nRegister x\n" the match is at 7 and the
    // newline at 17, so 11 characters are copied, "Register x\n". The expected strings in the
    // tables therefore end each name with a newline.
    registrations += calls.substr(at, calls.find('\n', at) + 1 - at);
  }
  return registrations;
}

// Two nested routes, both answered by the probe: /a/ (parent) and /a/b/ (child).
std::string Routes(const std::string& parent, const std::string& child) {
  // The parent's directives stand before the nested block, so they have been read when the child
  // route opens. The child names no handler of its own and relies on inheriting the probe from
  // /a/.
  return "<Route ^/a/>\n  SetHandler zeRiraSettingsProbe\n" + parent + "\n  <Route ^/a/b/>\n" +
         child + "\n  </Route>\n</Route>\n";
}

// Goes in as the last argument of Host::Start, where the start-up tests pass the LoadModule line
// of the module itself.
constexpr char kProbeModule[] =
    "LoadModule zeRiraProbe " ZERIRA_MODULE_FIXTURE_DIR "/libzerira_settings_probe.so";

// One accepted configuration and what both routes then report. In the records, own=1 marks a route
// that has a settings record of its own. With own=0 the values shown are the parent's or the
// defaults, so a child can report max=7 and still have own=0.
struct DirectiveCase {
  const char* name;
  const char* parent;        // directives of /a/
  const char* child;         // directives of /a/b/
  const char* parentRecord;  // what /a/ sees
  const char* childRecord;   // what /a/b/ sees
  // Names appear here as written in the directive, while the records show them in lower case:
  // "Admin" gives "Register Admin" but required=[admin].
  const char* registered;    // the stand-in's registrations, in order
  // An empty string makes no claim about the log; it does not mean that nothing was logged.
  const char* logLine;       // a line the log must hold; "" for none
};

TEST(RouteSettingsTest, AcceptedDirectivesStoreTheirValues) {
  // In QV.Auth.Require, words before the keyword are methods and words after it are permission
  // names, so "PUT" alone gives PUT=[] and the keyword alone clears everything. 4294967297 is 2^32
  // + 1: cut to 32 bits it would become a timeout of 1, so the expected 3600 shows that it was
  // dropped, not truncated. The probe's method order is not the written one: PERMISSIO comes
  // before PERMISSIONS.
  const DirectiveCase cases[] = {
      {"no directive anywhere reads the default record", "", "",
       "own=0 lifetime=30 "
       "timeout=3600 max=100 required=[]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]", "", ""},
      {"child change copies the parent's record",
       "QV.Auth.SRPSessionLifeTime 45\nQV.Auth.Require GET permission x",
       "QV.Auth.SessionTimeout 600", "own=1 lifetime=45 timeout=3600 max=100 required=[] GET=[x]",
       "own=1 lifetime=45 timeout=600 max=100 required=[] GET=[x]", "Register x\n", ""},
      {"child without directives sees the parent's record", "QV.Auth.MaxSRPSessions 7", "",
       "own=1 lifetime=30 timeout=3600 max=7 required=[]",
       "own=0 lifetime=30 timeout=3600 max=7 required=[]", "", ""},
      {"0 is accepted; nothing is stored and no record made", "QV.Auth.MaxSRPSessions 0", "",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]", "", ""},
      {"negative is accepted and changes nothing", "QV.Auth.SessionTimeout -5", "",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]", "", ""},
      {"beyond 32 bits is accepted and changes nothing", "QV.Auth.SessionTimeout 4294967297", "",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]", "", ""},
      {"Permission Admin: all methods, registered as written", "QV.Auth.Require Permission Admin",
       "", "own=1 lifetime=30 timeout=3600 max=100 required=[admin]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[admin]", "Register Admin\n", ""},
      {"method names fold to upper case", "QV.Auth.Require get permission a", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[] GET=[a]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[] GET=[a]", "Register a\n", ""},
      {"two methods, two names", "QV.Auth.Require GET POST permission Admin ops", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[] GET=[admin,ops] POST=[admin,ops]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[] GET=[admin,ops] POST=[admin,ops]",
       "Register Admin\nRegister ops\n", ""},
      {"per-method entry after an all-methods one", "QV.Auth.Require permission y",
       "QV.Auth.Require GET permission x", "own=1 lifetime=30 timeout=3600 max=100 required=[y]",
       "own=1 lifetime=30 timeout=3600 max=100 required=[y] GET=[x]", "Register y\nRegister x\n",
       ""},
      {"a second GET entry replaces the first",
       "QV.Auth.Require GET permission x\nQV.Auth.Require GET permission z", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[] GET=[z]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[] GET=[z]", "Register x\nRegister z\n",
       ""},
      {"a method phase up to the end leaves that method requiring nothing",
       "QV.Auth.Require permission y\nQV.Auth.Require PUT", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[y] PUT=[]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[y] PUT=[]", "Register y\n", ""},
      {"an empty value removes every requirement",
       "QV.Auth.Require GET permission x\nQV.Auth.Require", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]", "Register x\n", ""},
      {"the keyword alone removes every requirement",
       "QV.Auth.Require permission y\nQV.Auth.Require PERMISSION", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[]", "Register y\n", ""},
      {"the keyword in capitals; permission is a name after it",
       "QV.Auth.Require PERMISSION permission", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[permission]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[permission]", "Register permission\n", ""},
      {"permissions and permissio are method names",
       "QV.Auth.Require permissions permissio permission q", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[] PERMISSIO=[q] PERMISSIONS=[q]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[] PERMISSIO=[q] PERMISSIONS=[q]",
       "Register q\n", ""},
      {"a refused registration is logged and the name still required",
       "QV.Auth.Require permission refused", "",
       "own=1 lifetime=30 timeout=3600 max=100 required=[refused]",
       "own=0 lifetime=30 timeout=3600 max=100 required=[refused]", "Register refused\n",
       " 1: QV Auth Module -- Failed to register refused permission with ZERira."},
  };
  for (const DirectiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps its registrations and log apart from those of the
    // others. It is declared before the host, so it is destroyed after it.
    ScratchDirectory dir("directives");
    std::string shared = SharedDirectoryWithStandIn(dir);
    std::string record = dir.file("fixture.log");
    Host host;
    // The path given in ZERIRA_FIXTURE_LOG must be the one that Registrations reads below. A host
    // that does not start ends the whole test here, since there would be nothing to answer the
    // requests.
    ASSERT_TRUE(host.Start(dir, Routes(c.parent, c.child), shared, {"ZERIRA_FIXTURE_LOG=" + record},
                           kProbeModule))
        << host.Stderr();
    EXPECT_EQ(c.parentRecord, zerira_test::Request(host.Url("/a/")).body);
    // This path matches both patterns, ^/a/ and ^/a/b/, and the nested route is expected to
    // answer.
    EXPECT_EQ(c.childRecord, zerira_test::Request(host.Url("/a/b/")).body);
    // Read after both requests, so a registration caused by a request, and not by the
    // configuration, would also show up as a difference.
    EXPECT_EQ(c.registered, Registrations(record));
    if (*c.logLine != '\0') {
      EXPECT_NE(std::string::npos, host.Log().find(c.logLine)) << host.Log();
    }
  }
}

struct RefusalCase {
  const char* name;
  const char* directives;
  // Holds the directive's name and its result: -1 for a malformed number, -5 for a bad character
  // in QV.Auth.Require.
  const char* stderrText;  // the host's reason for not starting
  const char* logLine;     // "" for none
  const char* registered;
};

TEST(RouteSettingsTest, RefusedDirectivesStopTheStartWithTheirResult) {
  // The logged text starts at the word that was refused, not at the start of the value:
  // "permission ok a.b" logs "a.b", after ok has already been registered. For "GET,POST permission
  // a" the first word is bad, so the whole value is logged and a is never registered. A newline at
  // the end of an expected line checks that nothing follows the quoted text.
  const RefusalCase cases[] = {
      {"a number directive with text", "QV.Auth.SRPSessionLifeTime ten",
       "directive QV.Auth.SRPSessionLifeTime failed (-1)", "", ""},
      {"a number with trailing text", "QV.Auth.MaxSRPSessions 10x",
       "directive QV.Auth.MaxSRPSessions failed (-1)", "", ""},
      {"refused at the comma", "QV.Auth.Require GET,POST permission a",
       "directive QV.Auth.Require failed (-5)",
       " 1: QV Auth Module -- Invalid character in require directive: GET,POST permission a", ""},
      {"refused at the hyphen", "QV.Auth.Require permission a-b",
       "directive QV.Auth.Require failed (-5)",
       " 1: QV Auth Module -- Invalid character in require directive: a-b\n", ""},
      {"names before the refusal are kept and registered", "QV.Auth.Require permission ok a.b",
       "directive QV.Auth.Require failed (-5)",
       " 1: QV Auth Module -- Invalid character in require directive: a.b\n", "Register ok\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir("directives");
    std::string shared = SharedDirectoryWithStandIn(dir);
    std::string record = dir.file("fixture.log");
    Host host;
    // The refused directive sits in the parent route and the child stays empty, so nothing else in
    // the routes can cause the failure.
    EXPECT_FALSE(host.Start(dir, Routes(c.directives, ""), shared, {"ZERIRA_FIXTURE_LOG=" + record},
                            kProbeModule));
    // The exit code is 1 for every case here, so only the stderr text tells which directive failed
    // and with what result.
    EXPECT_EQ(1, host.ExitCode());
    EXPECT_NE(std::string::npos, host.Stderr().find(c.stderrText)) << host.Stderr();
    if (*c.logLine != '\0') {
      EXPECT_NE(std::string::npos, host.Log().find(c.logLine)) << host.Log();
    }
    // Compared for every case, so an empty expectation does check that the refused directive
    // registered nothing.
    EXPECT_EQ(c.registered, Registrations(record));
  }
}

}  // namespace
