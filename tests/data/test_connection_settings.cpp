/*
 * Checks how the connection settings in dbconn.ini are found, read and turned into a
 * ConnectionSettings. Tables of inputs and expected results go through parseConnectionSettings for
 * text already in memory and through readConnectionSettings for real files in a temporary folder.
 * The two differ on a NUL: the parser stops there without an error, while the file reader refuses
 * the file and puts the reason in readError. settingsTextProblem, stripQuotes and settingsFilePath
 * are also called directly. The tests that need POSIX permissions, pipes or links do their risky
 * reads in a child process, so that a blocked read cannot stop the whole run.
 */
#include "ChildProcess.h"
#include "ConnectionSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

using data::ConnectionSettings;

namespace {

// The settings one case should give. The defaults are what an input without usable keys gives, so
// {} stands for nothing read and no error. The tables fill it by position, so a new field belongs
// at the end: {"", "h", 3306} means server h, and a field put before server would shift the values
// of the existing cases.
struct Expected {
    std::string database = {};
    std::string server = {};
    int port = 3306;
    std::string user = {};
    std::string password = {};
    std::string sslCa = {};
    std::string readError = {};
};

// Uses EXPECT rather than ASSERT, so one run reports every field that differs. readError is
// compared too, so a case that leaves it out also requires that no error was reported.
void expectSettings(const ConnectionSettings &s, const Expected &e)
{
    EXPECT_EQ(s.database, e.database);
    EXPECT_EQ(s.server, e.server);
    EXPECT_EQ(s.port, e.port);
    EXPECT_EQ(s.user, e.user);
    EXPECT_EQ(s.password, e.password);
    EXPECT_EQ(s.sslCa, e.sslCa);
    EXPECT_EQ(s.readError, e.readError);
}

// Text as a UTF-16 file holds it: the byte order mark, then every code unit
// in the given byte order.
std::string utf16(const std::u16string &text, bool bigEndian)
{
    std::string bytes;
    // The mark goes through the same loop as the text and so gets the same byte order: FF FE in
    // little-endian, FE FF in big-endian. For U+0432 the high byte is 04 and the low one 32,
    // written as 32 04 or 04 32. A character beyond U+FFFF is two units here, each swapped on its
    // own while their order stays.
    for (const char16_t unit : u"\uFEFF" + text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// One text for parseConnectionSettings and its expected result. The text is a std::string rather
// than a C string so that it can hold NUL bytes and be built from long repeated runs.
struct IniCase {
    const char *name;
    std::string text;
    Expected expected;
};

// The largest settings file read, in bytes.
constexpr std::size_t kLimit = 256 * 1024;

// Comment lines of exactly `bytes` bytes (at least 2), the last one ending in a line end.
std::string commentLines(std::size_t bytes)
{
    // This line is 69 bytes with its line end. For 100 bytes the loop adds it once, and the
    // closing line fills the other 31 with a semicolon, 29 x and a line end.
    const std::string line = "; filler line of a very long settings file, kept only to make it big\n";
    std::string text;
    while (text.size() + line.size() < bytes)
        text += line;
    // The 2 taken off are the semicolon and the line end, which makes the total exact. The size
    // tests need that, because they sit right at the limit and one byte above it.
    text += ';' + std::string(bytes - text.size() - 2, 'x') + '\n';
    return text;
}

// The name is fixed, so each call in the same folder replaces the file of the call before.
std::string writeFile(const QTemporaryDir &dir, const std::string &bytes)
{
    // The reader is given this path back as UTF-8 text, which QString::fromStdString turns into
    // the same QString.
    const QString path = dir.filePath(QStringLiteral("dbconn.ini"));
    QFile f(path);
    // WriteOnly alone truncates, so a short case leaves no tail of a longer one before it. A
    // failed open throws, which GoogleTest reports as a failure of the running test, instead of
    // letting the reader see a missing file and return defaults.
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the settings file");
    // Written by length, so NUL bytes in the middle reach the disk. The QFile closes when the
    // function returns, so the data is flushed before the caller reads the file.
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
}

} // namespace

// Covers the text rules in one table: which section and keys count, how quotes and inline comments
// interact, which of several repeated keys wins, and how encodings and line ends are treated. No
// file is involved.
TEST(ConnectionSettingsText, ReadsTheConnectSection)
{
    const std::string full = "[connect]\ndatabase=dam\nserver=db.local\nport=3307\nuser=viewer\npassword=secret\n";
    // Several long cases are sized around the 200-byte buffer, which holds 199 characters and a
    // terminator. "password=" is 9 characters, and 190 p make it 199, so "user=injected" starts
    // exactly where a second chunk would start and would be taken for a key if lines were cut. The
    // comment line (a semicolon and 198 c) and the key name (199 k) use the same boundary. The
    // case with a NUL gives std::string an explicit length, since without one the string would end
    // at the NUL.
    const IniCase cases[] = {
        {"lower case", full, {"dam", "db.local", 3307, "viewer", "secret"}},
        {"section and keys in mixed case",
         "[Connect]\nDataBase=dam\nServer=db.local\nPORT=3307\nUser=viewer\nPassWord=secret\n",
         {"dam", "db.local", 3307, "viewer", "secret"}},
        {"upper-case section", "[CONNECT]\nserver=h\n", {"", "h", 3306, "", ""}},
        {"no file content", "", {}},
        {"section without keys", "[connect]\n", {}},
        {"utf-8 byte order mark", "\xEF\xBB\xBF[connect]\ndatabase=dam\n", {"dam", "", 3306, "", ""}},
        {"CRLF line ends", "[connect]\r\ndatabase=dam\r\nport=3310\r\npassword=p w\r\n",
         {"dam", "", 3310, "", "p w"}},
        {"no line end after the last value", "[connect]\nuser=viewer", {"", "", 3306, "viewer", ""}},
        {"blanks around names and values", "[connect]\n  database  =  dam  \n\tuser\t=\tv\t\n",
         {"dam", "", 3306, "v", ""}},
        {"windows-1251 password kept byte for byte", "[connect]\npassword=\xCF\xE0\xF0\xEE\xEB\xFC\xB9\xFF\n",
         {"", "", 3306, "", "\xCF\xE0\xF0\xEE\xEB\xFC\xB9\xFF"}},
        {"utf-8 values kept", "[connect]\ndatabase=\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0\nuser=\xF0\x9F\x98\x80\n",
         {"\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0", "", 3306, "\xF0\x9F\x98\x80", ""}},
        {"= and ; inside a value", "[connect]\npassword=a=b;c==\n", {"", "", 3306, "", "a=b;c=="}},
        // inih treats " ;" (a blank, then a semicolon) as the start of an inline comment.
        {"blank and semicolon start a comment", "[connect]\npassword=abc ;comment\n", {"", "", 3306, "", "abc"}},
        // Inside matching quotes the value is taken whole; after the closing quote " ;" is a comment again.
        {"blank and semicolon inside double quotes", "[connect]\npassword=\"abc ;x\"\n", {"", "", 3306, "", "abc ;x"}},
        {"blank and semicolon inside single quotes", "[connect]\npassword='ab ;cd'\n", {"", "", 3306, "", "ab ;cd"}},
        {"several comment marks inside quotes", "[connect]\nuser=\" ; a\t;b ;\"\n", {"", "", 3306, " ; a\t;b ;", ""}},
        {"comment after the closing quote", "[connect]\npassword=\"ab ;cd\" ;note\n", {"", "", 3306, "", "ab ;cd"}},
        {"comment with quotes after the closing quote", "[connect]\npassword=\"ab\" ; say \"no\"\n",
         {"", "", 3306, "", "ab"}},
        {"quoted value with blanks around it and a CRLF line end",
         "[connect]\r\n  password =  'x ;y'  \r\nuser=v\r\n", {"", "", 3306, "v", "x ;y"}},
        {"quoted value after ':'", "[connect]\npassword: \"p ;q\"\n", {"", "", 3306, "", "p ;q"}},
        {"quoted port", "[connect]\nport=\"3311\" ;the test port\n", {"", "", 3311, "", ""}},
        {"a quote inside a quoted value", "[connect]\npassword=\"a\" ;b\" ;c\"\n", {"", "", 3306, "", "a"}},
        {"a quote closed without a blank before the comment stays open",
         "[connect]\npassword=\"ab ;cd\";x\n", {"", "", 3306, "", "\"ab"}},
        {"an unclosed quote is cut by the comment", "[connect]\npassword=\"abc ;x\n", {"", "", 3306, "", "\"abc"}},
        {"different quote characters are cut by the comment", "[connect]\npassword=\"abc ;x'\n",
         {"", "", 3306, "", "\"abc"}},
        {"a quote later in the value does not protect it", "[connect]\npassword=ab \"c ;d\"\n",
         {"", "", 3306, "", "ab \"c"}},
        {"a commented-out quoted line", "[connect]\n;password=\"a ;b\"\nuser=v\n", {"", "", 3306, "v", ""}},
        {"the byte that marks quoted values is plain text elsewhere",
         "[connect]\npassword=\x01v0.\nuser=\"u ;v\"\ndatabase=\x01e\x01\n",
         {"\x01e\x01", "", 3306, "u ;v", "\x01v0."}},
        {"a long quoted value is read whole", "[connect]\npassword=\"" + std::string(300, 'k') + " ;k\"\n",
         {"", "", 3306, "", std::string(300, 'k') + " ;k"}},
        {"comment lines", "; note\n# note\n[connect]\n;database=no\n#user=no\nserver=h\n", {"", "h", 3306, "", ""}},
        {"repeated key keeps the first value", "[connect]\ndatabase=first\ndatabase=second\nDATABASE=third\n",
         {"first", "", 3306, "", ""}},
        {"repeated port keeps the first value", "[connect]\nport=3310\nport=3320\n", {"", "", 3310, "", ""}},
        {"a key in a second connect section does not override",
         "[connect]\nuser=first\n[connect]\nuser=second\nserver=h\n", {"", "h", 3306, "first", ""}},
        {"an indented line without = is skipped", "[connect]\npassword=abc\n  def\n", {"", "", 3306, "", "abc"}},
        {"indented keys and section", "  [connect]\n  database=dam\n  server=h\n\tuser=v\n \t port=3310\n",
         {"dam", "h", 3310, "v", ""}},
        {"other sections and keys before any section are ignored",
         "database=none\n[other]\ndatabase=no\nserver=no\n[connect]\ndatabase=yes\n[more]\nuser=no\n",
         {"yes", "", 3306, "", ""}},
        {"ssl_ca: a CA file for TLS", "[connect]\nserver=h\nSSL_CA=/etc/dam/ca.pem\n",
         {"", "h", 3306, "", "", "/etc/dam/ca.pem"}},
        {"ssl_ca quoted, with a comment after it", "[connect]\nssl_ca=\"C:\\certs\\dam ;ca.pem\" ;the CA\n",
         {"", "", 3306, "", "", "C:\\certs\\dam ;ca.pem"}},
        {"repeated ssl_ca keeps the first value", "[connect]\nssl_ca=a.pem\nssl_ca=b.pem\n",
         {"", "", 3306, "", "", "a.pem"}},
        {"ssl_ca outside [connect] is ignored", "[other]\nssl_ca=a.pem\n[connect]\nuser=v\n",
         {"", "", 3306, "v", "", ""}},
        {"unknown keys are ignored", "[connect]\nhost=h\nname=n\ndb=d\nlogin=l\nssl=1\nssl_cert=c.pem\n", {}},
        {"a line without = is skipped", "[connect]\ndatabase\nserver=h\n", {"", "h", 3306, "", ""}},
        {"empty values", "[connect]\ndatabase=\nserver=\nport=\nuser=\npassword=\n", {}},
        {"a value near the line limit is read whole", "[connect]\npassword=" + std::string(180, 'k') + "\n",
         {"", "", 3306, "", std::string(180, 'k')}},
        {"text after a NUL byte is not read",
         std::string("[connect]\ndatabase=dam\n\0password=hidden\n", 37), {"dam", "", 3306, "", ""}},
        // Lines longer than the INI parser's 200-byte buffer: never cut, never split into two lines.
        {"a long password ending in user=... stays the password",
         "[connect]\npassword=" + std::string(190, 'p') + "user=injected\n",
         {"", "", 3306, "", std::string(190, 'p') + "user=injected"}},
        {"a 300-character password is read whole", "[connect]\npassword=" + std::string(300, 'k') + "\nuser=v\n",
         {"", "", 3306, "v", std::string(300, 'k')}},
        {"a 100 000-character value is read whole", "[connect]\nuser=" + std::string(100000, 'u') + "\nport=3310\n",
         {"", "", 3310, std::string(100000, 'u'), ""}},
        {"a long value, then a long comment", "[connect]\npassword=" + std::string(250, 'p') + " ;" +
         std::string(250, 'c') + "user=injected\n", {"", "", 3306, "", std::string(250, 'p')}},
        {"a long comment line ending in a key", "[connect]\n;" + std::string(198, 'c') + "user=injected\n", {}},
        {"a long key name ending in another key", "[connect]\n" + std::string(199, 'k') + "user=injected\n", {}},
        {"a long section name opens a section of its own",
         "[connect]\n[" + std::string(250, 's') + "]\nuser=other\n", {}},
        {"a long line of blanks before the value", "[connect]\nuser=" + std::string(300, ' ') + "v\n",
         {"", "", 3306, "v", ""}},
        // Line ends of every system.
        {"CR-only line ends", "[connect]\rdatabase=dam\rport=3310\ruser=v", {"dam", "", 3310, "v", ""}},
        {"CR, LF and CRLF mixed", "[connect]\rdatabase=dam\nuser=v\r\npassword=p\r\r\nserver=h\r",
         {"dam", "h", 3306, "v", "p"}},
        {"a CR ends a comment line", "[connect]\r;database=no\rdatabase=yes\r", {"yes", "", 3306, "", ""}},
        // UTF-16 with its byte order mark, as Windows Notepad saves "Unicode".
        {"UTF-16 little-endian with CRLF",
         utf16(u"[connect]\r\ndatabase=дамба\r\nport=3310\r\npassword=\"пароль ;1\"\r\n", false),
         {"\xD0\xB4\xD0\xB0\xD0\xBC\xD0\xB1\xD0\xB0", "", 3310, "",
          "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C ;1"}},
        {"UTF-16 big-endian", utf16(u"[Connect]\nServer=h\nuser=\U0001F600\n", true),
         {"", "h", 3306, "\xF0\x9F\x98\x80", ""}},
        {"UTF-16 without a line end after the last value", utf16(u"[connect]\nuser=v", false),
         {"", "", 3306, "v", ""}},
        {"UTF-16 with a long line", utf16(u"[connect]\npassword=" + std::u16string(300, u'ж') + u"\n", false),
         {"", "", 3306, "", [] {
              std::string s;
              // The letter in the UTF-16 text, U+0436, is the two bytes D0 B6 in UTF-8, and
              // std::string's fill constructor repeats a single byte only. The loop therefore
              // builds the expected 600 bytes, which also shows that values from UTF-16 files come
              // out as UTF-8.
              for (int i = 0; i < 300; ++i)
                  s += "\xD0\xB6";
              return s;
          }()}},
    };
    for (const IniCase &c : cases) {
        // The comparisons fail inside expectSettings, at the same few lines for each case, so the
        // trace is what tells which case broke.
        SCOPED_TRACE(c.name);
        expectSettings(data::parseConnectionSettings(c.text), c.expected);
    }
}

// A pair of quotes is removed when the first and last characters are the same quote character and
// are two separate characters. That is why a lone quote stays as it is while two quotes in a row
// give an empty value.
TEST(ConnectionSettingsText, QuotesAroundAValueAreStripped)
{
    // The value as it stands after the equals sign, and the value the settings should hold.
    struct QuoteCase {
        std::string written;
        std::string read;
    };
    const QuoteCase cases[] = {
        {"\"dam\"", "dam"},
        {"'dam'", "dam"},
        {"\"two words\"", "two words"},
        {"\"\"", ""},
        {"''", ""},
        {"\"", "\""},                // one quote character alone is kept
        {"'", "'"},
        {"\"dam'", "\"dam'"},        // different quote characters: kept
        {"'dam", "'dam"},
        {"dam\"", "dam\""},
        {"'\"dam\"'", "\"dam\""},    // only the outer pair goes
        {"\"a\"b\"", "a\"b"},
        {"\" padded \"", " padded "},
    };
    for (const QuoteCase &c : cases) {
        SCOPED_TRACE(c.written);
        // The rule has to hold for each text setting, so each written form is tried under all five
        // keys. The port is left out because it is a number and has its own test.
        for (const char *key : {"database", "server", "user", "password", "ssl_ca"}) {
            // No line end follows the value, so the closing quote is also the last byte of the
            // text.
            const ConnectionSettings s = data::parseConnectionSettings("[connect]\n" + std::string(key) + "=" + c.written);
            // The key is a C string, so it is compared with a std::string to compare characters
            // and not pointers. The last branch takes any key not named above it: a key added to
            // the loop needs a branch here, or its value would be looked for in sslCa.
            const std::string &got = key == std::string("database")   ? s.database
                                     : key == std::string("server")   ? s.server
                                     : key == std::string("user")     ? s.user
                                     : key == std::string("password") ? s.password
                                                                      : s.sslCa;
            EXPECT_EQ(got, c.read) << key;
        }
        // stripQuotes is called on its own as well. None of these values holds a comment mark, so
        // the parser and the plain function must agree on them.
        EXPECT_EQ(data::stripQuotes(c.written), c.read);
    }
}

// A port counts when the whole value is a decimal number from 0 to 65535. Anything else gives 3306
// without an error, so a mistyped port looks the same as an absent one.
TEST(ConnectionSettingsText, PortIsAWholeNumberOrTheDefault)
{
    struct PortCase {
        const char *line; // nullptr: no port key at all
        int port;
    };
    // The edges are 65535, which is kept, and 65536, which falls back. 0 is kept as written, 03307
    // is read as decimal 3307 and not as octal, and a number with text after it is rejected as a
    // whole rather than read up to the first bad character. The 20-digit number does not fit 64
    // bits and must also give the default instead of a wrapped value.
    const PortCase cases[] = {
        {nullptr, 3306},        {"port=3307", 3307},    {"port=abc", 3306},    {"port=0", 0},
        {"port=70000", 3306},   {"port=65535", 65535},  {"port=65536", 3306},  {"port=-1", 3306},
        {"port= 3307 ", 3307},  {"port=\"3308\"", 3308}, {"port='3309'", 3309}, {"port=03307", 3307},
        {"port=3307abc", 3306}, {"port=3307.0", 3306},  {"port=", 3306},       {"port=99999999999999999999", 3306},
        {"port=3 307", 3306},
    };
    for (const PortCase &c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(no port key)");
        // A null line must not be added to a std::string, so it becomes empty text and leaves just
        // a blank line. The server key keeps the section in use even when no port is given.
        const std::string text = std::string("[connect]\nserver=h\n") + (c.line ? c.line : "") + "\n";
        EXPECT_EQ(data::parseConnectionSettings(text).port, c.port);
    }
}

// Feeds random bytes to the parser to show that it returns, and that what it read before does not
// spoil a proper section after it.
TEST(ConnectionSettingsText, BinaryGarbageNeverBreaksTheReader)
{
    // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so each run
    // gets the same bytes and a failure can be repeated. The modulo is used instead of a standard
    // distribution, whose results may differ between libraries.
    std::mt19937 rng(20240320);
    std::string garbage(64 * 1024, '\0');
    for (char &ch : garbage)
        ch = static_cast<char>(rng() % 255 + 1); // no NUL: every byte reaches the parser
    // Whatever the garbage does, a section that starts on a line of its own afterwards is read.
    expectSettings(data::parseConnectionSettings(garbage + "\n[connect]\ndatabase=dam\nuser=viewer\n"),
                   {"dam", "", 3306, "viewer", ""});

    std::string withNuls(64 * 1024, '\0');
    // About one byte in four is set to zero, and a few more come out zero from the second draw. A
    // NUL is thus expected within the first few bytes, where the parser stops.
    for (char &ch : withNuls)
        ch = static_cast<char>(rng() % 4 == 0 ? 0 : rng() % 256);
    const ConnectionSettings s = data::parseConnectionSettings(withNuls);
    EXPECT_EQ(s.port, 3306); // no readable section before the first NUL
    EXPECT_EQ(s.database, "");
}

// Passes the same kinds of text through a real file and checks sizes right up to the limit.
TEST(ConnectionSettingsFile, ReadsTheFileOrGivesDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    SCOPED_TRACE("missing file");
    // A file that does not exist is no error: the defaults come back with readError empty. A file
    // that exists but cannot be read is treated differently and fills readError.
    expectSettings(data::readConnectionSettings(dir.filePath(QStringLiteral("absent.ini"))), {});

    struct FileCase {
        const char *name;
        std::string bytes;
        Expected expected;
    };
    // Mixes LF and CRLF line ends and holds password bytes that are not valid UTF-8, so the file
    // path is shown to keep them unchanged too.
    const std::string section = "[connect]\ndatabase=dam\nport=3310\npassword=\xCF\xE0\xF0\r\n";
    // Files of the largest size read, the section included.
    const std::size_t room = kLimit - section.size();
    const FileCase cases[] = {
        {"plain file", section, {"dam", "", 3310, "", "\xCF\xE0\xF0"}},
        {"empty file", "", {}},
        {"comment lines before the section up to the size limit", commentLines(room) + section,
         {"dam", "", 3310, "", "\xCF\xE0\xF0"}},
        {"comment lines after the section up to the size limit", section + commentLines(room),
         {"dam", "", 3310, "", "\xCF\xE0\xF0"}},
        {"one line up to the size limit before the section", std::string(room - 1, 'q') + "\n" + section,
         {"dam", "", 3310, "", "\xCF\xE0\xF0"}},
        {"BOM and CRLF", "\xEF\xBB\xBF[Connect]\r\nServer=h\r\n", {"", "h", 3306, "", ""}},
        {"UTF-16 as Notepad saves it", utf16(u"[connect]\r\ndatabase=dam\r\nuser=\u0432\r\n", false),
         {"dam", "", 3306, "\xD0\xB2", ""}},
        {"CR-only line ends", "[connect]\rdatabase=dam\rport=3310\r", {"dam", "", 3310, "", ""}},
        {"a password longer than any line buffer",
         "[connect]\npassword=" + std::string(190, 'p') + "user=injected\r\n",
         {"", "", 3306, "", std::string(190, 'p') + "user=injected"}},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so a case must be written and read before the next one is
        // written.
        const std::string path = writeFile(dir, c.bytes);
        expectSettings(data::readConnectionSettings(QString::fromStdString(path)), c.expected);
    }
}

#ifndef _WIN32 // POSIX permissions, FIFOs, symlinks and fork(): left out on Windows (README, "Windows")
// A settings file that is there but cannot be read is named, with the reason,
// rather than read as empty (which would report a missing database name in a
// file that has one). Each case runs in a child that a timer ends, so a
// reader waiting on a pipe fails the case instead of hanging the suite.
TEST(ConnectionSettingsFile, AFileThatCannotBeReadIsNamedWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755); // the user nobody must reach it
    const QString path = dir.filePath(QStringLiteral("dbconn.ini"));
    const std::string valid = "[connect]\ndatabase=dam\n";
    // The mode is set after the file is closed, because a file with mode 0000 could not be opened
    // for writing by an ordinary user. The ASSERT in here leaves this lambda only, so callers have
    // to look for the failure themselves.
    auto write = [&](const std::string &bytes, mode_t mode) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        f.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    };
    // How to make one unreadable thing, who reads it, and the reason expected in the message.
    struct ErrorCase {
        const char *name;
        std::function<void()> make; // puts something at path
        // Root may read files whatever their permission bits say, so the permission cases would
        // succeed if the reading process stayed root.
        bool asNobody;              // read as a user whom permissions bind
        QString reason;
        // Relative to dir. It differs from the default just for the case where the folder, not the
        // file, denies access.
        const char *file = "dbconn.ini"; // the settings file, in dir
    };
    const QString tooLarge = QStringLiteral("файл больше 256 КБ, это не файл настроек");
    // The lambdas hold references to path, dir, valid and write, which all live until the end of
    // the test. Reasons taken from qt_error_string follow the system's own wording, so they are
    // built from EACCES here rather than written out.
    const ErrorCase cases[] = {
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, false, QStringLiteral("это папка, а не файл")},
        {"a pipe nobody writes to",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); }, false,
         QStringLiteral("это не обычный файл, а канал, устройство или сокет")},
        {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }, false,
         QStringLiteral("это не обычный файл, а канал, устройство или сокет")},
        {"a file one byte over 256 KB", [&] { write(valid + commentLines(kLimit + 1 - valid.size()), 0644); }, false,
         tooLarge},
        {"a file of 64 MB, of 4-byte lines",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // The valid section is 23 bytes, so count is (67108864 - 23) / 4 = 16777210 and the
             // file ends up one byte short of 64 MB. It is far over the limit while each line is
             // tiny, so a check on line length alone would not catch it.
             const qsizetype count = (64 * 1024 * 1024 - qsizetype(valid.size())) / 4;
             const QByteArray lines = QByteArray(valid.data()) + QByteArray("a=b\n").repeated(count);
             // Compares the number of bytes taken, so a full disk fails the setup instead of
             // leaving a shorter file that tests something else.
             ASSERT_EQ(f.write(lines), lines.size());
         },
         false, tooLarge},
        {"a file its reader may not read (chmod 000)", [&] { write(valid, 0000); }, true,
         qt_error_string(EACCES)},
        {"a file readable only by its owner and group (640 root:root)", [&] { write(valid, 0640); }, true,
         qt_error_string(EACCES)},
        {"a file in a folder its reader may not enter",
         [&] {
             // The folder has mode 0700, so another user cannot get to the file at all, whatever
             // the file's own mode is.
             ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("closed"))));
             ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("closed"))).constData(), 0700);
             QFile f(dir.filePath(QStringLiteral("closed/dbconn.ini")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(valid.data(), static_cast<qint64>(valid.size()));
         },
         true, qt_error_string(EACCES), "closed/dbconn.ini"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Switching to the user nobody needs root. Without it the case is skipped with a message,
        // before anything is created.
        if (c.asNobody && ::geteuid() != 0) {
            std::cout << "skipped (reading as the user nobody needs root): " << c.name << "\n";
            continue;
        }
        // The cases put a folder, a pipe, a link or a file under the same name, and mkdir, mkfifo
        // and the link call fail when that name is taken. So the whole folder is removed and made
        // again before each case.
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        c.make();
        // A failed ASSERT inside make returns from the lambda and not from the test. Without this
        // check the reader would run on a half-made case and report a misleading difference.
        if (HasFatalFailure())
            return;
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        // The result has to come back from the child as a single string, so the error and the
        // database name are joined with a bar. A refused file gives the error and a bar with
        // nothing after it, while a file read by mistake would give "|dam".
        auto read = [&] {
            const data::ConnectionSettings s = data::readConnectionSettings(file);
            // Both values go into one arg call, so a percent sign in the error text is not taken
            // for a placeholder when the database name is filled in.
            return QStringLiteral("%1|%2").arg(QString::fromStdString(s.readError), QString::fromStdString(s.database));
        };
        // The alarm is meant for the child: SIGALRM ends a process by default, so a reader stuck
        // for 20 seconds is killed and the expected text never comes back.
        const QString got = c.asNobody ? testsupport::runAsNobody(read)
                                       : testsupport::runInChild(
                                                         [] {
                                                             ::alarm(20);
                                                             return true;
                                                         },
                                                         read);
        EXPECT_EQ(got, QStringLiteral("Не удалось прочитать файл настроек «%1»: %2|").arg(file, c.reason));
    }

    SCOPED_TRACE("the same file, readable again, is read");
    QDir(dir.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    // Shows that the refusals above came from what lay at the path and not from the path itself:
    // an ordinary file in the same place gives its database and no error.
    write(valid, 0644);
    expectSettings(data::readConnectionSettings(path), {"dam", "", 3306, "", ""});
}
#endif

// Bytes no INI text holds, and encodings the reader does not read, are
// refused with the line or the encoding named: never read as far as they go
// (a NUL would drop the rest of the file, "user=" included, and the viewer
// would log in as the operating system's user) nor taken as an empty file.
TEST(ConnectionSettingsFile, AFileThatIsNoTextIsNamedWithTheLineOrTheEncoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto nulAt = [](int line) { return QStringLiteral("нулевой символ (NUL) в строке %1").arg(line); };
    const QString utf16WithoutBom =
        QStringLiteral("файл в кодировке UTF-16 без метки порядка байтов (BOM); сохраните его в UTF-8 или в UTF-16 с меткой");
    const QString utf32 = QStringLiteral("файл в кодировке UTF-32; сохраните его в UTF-8 или в UTF-16 с меткой порядка байтов");
    const QString twice = QStringLiteral("метка порядка байтов (BOM) в начале файла повторена");
    // Begins with ASCII characters, so without a mark the zero half of each unit is the sign of
    // UTF-16 or UTF-32 in the bytes. The cases without a mark drop the first two bytes of what
    // utf16 returns.
    const std::u16string text = u"[connect]\r\ndatabase=dam\r\nuser=u1\r\n";
    // Builds UTF-32 from UTF-16 units. That works because this text and the mark have no surrogate
    // pairs, so each unit is one whole character.
    const auto utf32Of = [&](bool bigEndian, bool bom) {
        std::string bytes;
        for (const char16_t unit : (bom ? u"\uFEFF" : u"") + text) {
            // The units are laid out in big-endian order and read backwards for little-endian: the
            // bracket 5B becomes 00 00 00 5B or 5B 00 00 00. The little-endian mark becomes FF FE
            // 00 00, whose first two bytes are also the UTF-16 mark, so the reader has to tell the
            // longer one apart.
            const char units[4] = {0, 0, static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
            for (int k = 0; k < 4; ++k)
                bytes += units[bigEndian ? k : 3 - k];
        }
        return bytes;
    };
    // The texts with a NUL are given with an explicit length, because a string made from the bare
    // literal would end at the NUL and the case would test ordinary text.
    const struct {
        const char *name;
        std::string bytes;
        QString reason;
    } cases[] = {
        {"a NUL after the password", std::string("[connect]\npassword=pw\0\nuser=u1\n", 30), nulAt(2)},
        {"a NUL first", std::string("\0[connect]\ndatabase=dam\n", 24), nulAt(1)},
        {"a NUL on the last line, without a line end", std::string("[connect]\ndatabase=dam\n\0", 24), nulAt(3)},
        {"lines counted across CRLF, CR and LF", std::string("[connect]\r\n;a\r;b\nuser=u\0\n", 25), nulAt(4)},
        {"a NUL in a UTF-16 file", utf16(std::u16string(u"[connect]\nuser=u1\n\0\n", 20), false), nulAt(3)},
        {"UTF-16 little-endian without a byte order mark", utf16(text, false).substr(2), utf16WithoutBom},
        {"UTF-16 big-endian without a byte order mark", utf16(text, true).substr(2), utf16WithoutBom},
        {"UTF-32 little-endian", utf32Of(false, true), utf32},
        {"UTF-32 big-endian", utf32Of(true, true), utf32},
        {"UTF-32 little-endian without a byte order mark", utf32Of(false, false), utf32},
        {"UTF-32 big-endian without a byte order mark", utf32Of(true, false), utf32},
        {"the UTF-8 byte order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[connect]\ndatabase=dam\n", twice},
        {"the UTF-16 byte order mark twice", utf16(u"\uFEFF" + text, false), twice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(writeFile(dir, c.bytes));
        // Naming just readError leaves the other fields at their defaults, so a refused file must
        // not hand over the keys that stood before the bad byte. The path in the message uses the
        // system's own separators, which means backslashes on Windows.
        expectSettings(data::readConnectionSettings(path),
                       {.readError = QStringLiteral("Не удалось прочитать файл настроек «%1»: %2")
                                         .arg(QDir::toNativeSeparators(path), c.reason)
                                         .toStdString()});
    }
}

// Texts the reader takes are never refused, whatever their encoding, line
// ends or first characters.
TEST(ConnectionSettingsText, EveryTextTheReaderTakesPassesTheTextCheck)
{
    // These are the near misses of the refusals above. U+0100 after the little-endian mark gives
    // FF FE 00 01, close to the UTF-32 mark FF FE 00 00, and its zero byte is half of a character
    // and not a NUL. Two bytes of text are too few to judge an encoding by, and an odd byte at the
    // end of UTF-16 is no reason to refuse the file.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"UTF-8", "[connect]\ndatabase=dam\n"},
        {"UTF-8 with its byte order mark", "\xEF\xBB\xBF[connect]\r\ndatabase=dam\r\n"},
        {"only a byte order mark", "\xEF\xBB\xBF"},
        {"Cyrillic first", "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB\n[connect]\n"},
        {"windows-1251 bytes", "[connect]\npassword=\xCF\xE0\xF0\xEE\xEB\xFC\n"},
        {"shorter than two UTF-16 characters", "[c"},
        {"UTF-16 little-endian with its byte order mark", utf16(u"[connect]\r\nuser=\u0432\r\n", false)},
        {"UTF-16 big-endian with its byte order mark", utf16(u"[connect]\nuser=\U0001F600\n", true)},
        {"UTF-16 whose characters have NUL bytes", utf16(u"\u0100\u0200[connect]\n", false)},
        {"UTF-16 with an odd last byte", utf16(u"[connect]\n", false) + "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The function returns the reason for refusing a text, so an accepted text must give an
        // empty one.
        EXPECT_EQ(data::settingsTextProblem(c.bytes), "");
    }
}

#ifndef _WIN32 // POSIX permissions, FIFOs, symlinks and fork(): left out on Windows (README, "Windows")
// A pipe put in the file's place between the look at the file and its
// opening is opened without waiting and refused like any pipe. A second
// thread swaps the file for a pipe and back as fast as it can while the
// settings are read again and again, in a child that a timer ends should a
// read wait on the pipe.
TEST(ConnectionSettingsFile, APipeSwappedInJustBeforeTheOpeningIsNeverWaitedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These names go straight to POSIX calls, so they are kept as encoded bytes. The file and the
    // pipe stay in place during the test; what changes is the link that the reader opens.
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("file.ini")));
    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
    const QByteArray next = QFile::encodeName(dir.filePath(QStringLiteral("next")));
    const QString settings = dir.filePath(QStringLiteral("dbconn.ini"));
    writeFile(dir, "[connect]\ndatabase=dam\n");
    // writeFile uses the name dbconn.ini, so the file is moved aside to free that name for the
    // link.
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("dbconn.ini")), QString::fromUtf8(file)));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);
    // The link starts at the ordinary file, so the swapper's first step is to turn it to the pipe.
    ASSERT_EQ(::symlink(file.constData(), QFile::encodeName(settings).constData()), 0);

    // The reading takes 3 seconds and the alarm comes at 10, which leaves room for a slow machine
    // while a blocked open is still ended.
    const QString outcome = testsupport::runInChild(
        [] {
            ::alarm(10);
            return true;
        },
        [&] {
            // Written by the reading thread and checked by the swapper on each round, hence
            // atomic.
            std::atomic<bool> stop = false;
            std::thread swapper([&] {
                for (bool toPipe = true; !stop; toPipe = !toPipe) {
                    ::unlink(next.constData());
                    // The new link is made under a spare name and then renamed over the old one,
                    // which POSIX does in one step. Removing and remaking the link in place would
                    // leave moments without a file; a read then would return defaults with no
                    // error and be counted under other.
                    if (::symlink((toPipe ? pipe : file).constData(), next.constData()) == 0)
                        ::rename(next.constData(), QFile::encodeName(settings).constData());
                }
            });
            int read = 0, refused = 0;
            // Collects anything that is neither a full read nor the refusal of a pipe. A read that
            // returns no error but lacks the database name lands here too, as an empty entry.
            QStringList other;
            const QString notAFile = QStringLiteral("Не удалось прочитать файл настроек «%1»: это не обычный файл, а "
                                                    "канал, устройство или сокет")
                                         .arg(settings);
            QElapsedTimer clock;
            clock.start();
            // Bounded by time and not by a number of reads, since what matters is how many swaps
            // the reads run into.
            while (clock.elapsed() < 3000) {
                const data::ConnectionSettings s = data::readConnectionSettings(settings);
                if (s.readError.empty() && s.database == "dam")
                    ++read;
                else if (QString::fromStdString(s.readError) == notAFile)
                    ++refused;
                else
                    other << QString::fromStdString(s.readError);
            }
            // The flag must be set before join, or the swapper would loop on and join would not
            // return. The join must come before the lambda ends, because destroying a running
            // std::thread terminates the process and the thread uses locals by reference.
            stop = true;
            swapper.join();
            // The counts differ from run to run, so they are reduced to some or none to give one
            // fixed string to compare.
            return QStringLiteral("read: %1, refused: %2, other: [%3]")
                .arg(read > 0 ? "some" : "none", refused > 0 ? "some" : "none", other.join(u'|'));
        });
    // Both kinds must occur: had one been absent, the link would not have been seen in both states
    // and the run would prove nothing about the swap.
    EXPECT_EQ(outcome.toStdString(), "read: some, refused: some, other: []");
}
#endif

// The settings file is looked for in the folder of the executable, whatever the executable is
// called.
TEST(ConnectionSettingsFile, LivesBesideTheExecutable)
{
    struct PathCase {
        QString executable;
        QString ini;
    };
    // The paths are worked on as text: dot and dot-dot parts are resolved, and an executable in
    // the root folder gives a single slash. On Windows, backslashes come back as forward slashes
    // and a share keeps its leading double slash. Elsewhere, a path ending in a slash is taken as
    // the folder itself. The names with Cyrillic letters and blanks must come through unchanged.
    const PathCase cases[] = {
#ifdef _WIN32
        {QStringLiteral("C:/Program Files/PlumbLineViewer/plumbline-viewer.exe"),
         QStringLiteral("C:/Program Files/PlumbLineViewer/dbconn.ini")},
        {QStringLiteral("C:\\Program Files\\PlumbLineViewer\\plumbline-viewer.exe"),
         QStringLiteral("C:/Program Files/PlumbLineViewer/dbconn.ini")},
        {QStringLiteral("D:/plumbline-viewer.exe"), QStringLiteral("D:/dbconn.ini")},
        {QStringLiteral("//server/share/viewer/plumbline-viewer.exe"), QStringLiteral("//server/share/viewer/dbconn.ini")},
        {QStringLiteral("C:/Мой просмотр/./bin/../Графики.exe"), QStringLiteral("C:/Мой просмотр/dbconn.ini")},
#else
        {QStringLiteral("/opt/viewer/viewer"), QStringLiteral("/opt/viewer/dbconn.ini")},
        {QStringLiteral("/opt/viewer/bin/viewer.exe"), QStringLiteral("/opt/viewer/bin/dbconn.ini")},
        {QStringLiteral("/viewer"), QStringLiteral("/dbconn.ini")},
        {QStringLiteral("/opt/viewer/"), QStringLiteral("/opt/viewer/dbconn.ini")},
        {QStringLiteral("/opt/viewer/./bin/../viewer"), QStringLiteral("/opt/viewer/dbconn.ini")},
        {QStringLiteral("/opt/Мой просмотр/Графики.exe"), QStringLiteral("/opt/Мой просмотр/dbconn.ini")},
#endif
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        EXPECT_EQ(data::settingsFilePath(c.executable), c.ini);
    }
}
