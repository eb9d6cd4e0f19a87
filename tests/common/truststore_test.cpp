// The user's trusted certificates: entries per host and port, the private file written
// whole, and the description of a refused certificate read back as it was written.
#include "common/localio.h"
#include "common/truststore.h"
#include "tests/support/temphome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// The steps build on one another: the entries stored first are looked up later, then looked up
// again under different file modes, so a step moved or dropped changes what the later ones expect.
TEST(TrustStore, EntriesPerHostAndPortInAPrivateFileWrittenWhole)
{
    TempHome home;
    // Pointing the runtime folder into the temporary tree keeps the test away from the real one of
    // the user who runs it.
    home.setVariable("XDG_RUNTIME_DIR", home.tree().mkdir("run"));
    const std::string path = TrustStorePath();
    EXPECT_EQ(path, home.config() + "/SkerrowFTP/trusted-certificates");
    std::string previous;
    // No file exists yet, and a lookup must take that as an unknown server rather than as an
    // error.
    EXPECT_EQ(LookUpTrust("ftp.example", 21, "AA", previous), TrustLookup::Unknown);

    ASSERT_TRUE(TrustInFile(path, {"ftp.example", 21, "AA"}));
    ASSERT_TRUE(TrustInFile(path, {"ftp.example", 990, "BB"}));
    ASSERT_TRUE(TrustInFile(path, {"ftp.example", 21, "CC"})); // replaces AA
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, so the permissions must be exactly 0600. The
    // folder is checked more loosely below: only the bits for group and others must be clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((home.config() + "/SkerrowFTP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // After a successful write no side file may be left beside the real one.
    EXPECT_FALSE(home.tree().exists(".config/SkerrowFTP/trusted-certificates.new"));
    const auto entries = ReadTrustFile(path);
    // Three calls leave two entries: CC takes the place of AA for port 21 and goes to the end, so
    // the order is 990 with BB, then 21 with CC.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].port, 990);
    EXPECT_EQ(entries[1].fingerprint, "CC");

    EXPECT_EQ(LookUpTrust("ftp.example", 21, "CC", previous), TrustLookup::Trusted);
    // Same host and port with another fingerprint is Changed, not Unknown, and previous receives
    // the stored fingerprint so that the caller can show both.
    EXPECT_EQ(LookUpTrust("ftp.example", 21, "AA", previous), TrustLookup::Changed);
    EXPECT_EQ(previous, "CC");
    // Host names are compared byte by byte here, so a difference in case alone makes another
    // server.
    EXPECT_EQ(LookUpTrust("FTP.example", 21, "CC", previous), TrustLookup::Unknown);
    EXPECT_EQ(LookUpTrust("ftp.example", 2121, "CC", previous), TrustLookup::Unknown);

    // This run's choices sit beside the lasting ones and go with the run.
    ASSERT_TRUE(TrustInFile(SessionTrustPath(), {"other.example", 21, "DD"}));
    EXPECT_EQ(LookUpTrust("other.example", 21, "DD", previous), TrustLookup::Trusted);
    ForgetSessionTrust();
    EXPECT_EQ(LookUpTrust("other.example", 21, "DD", previous), TrustLookup::Unknown);

    // A file that others could have written is not believed.
    ASSERT_EQ(chmod(path.c_str(), 0622), 0);
    // The same lookup gave Trusted above and the entry is still in the file; the write bits for
    // group and others in 0622 make the difference.
    EXPECT_EQ(LookUpTrust("ftp.example", 21, "CC", previous), TrustLookup::Unknown);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const std::string folder = home.config() + "/SkerrowFTP";
    // The file is back at 0600 by now, so the refusal that follows comes from the folder's mode
    // alone.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(LookUpTrust("ftp.example", 21, "CC", previous), TrustLookup::Unknown);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    // With both modes restored the entry counts again, which shows that the refused lookups left
    // the file's content alone.
    EXPECT_EQ(LookUpTrust("ftp.example", 21, "CC", previous), TrustLookup::Trusted);

    // A host text that could not be read back as one field is refused, not written.
    EXPECT_FALSE(TrustInFile(path, {"two words", 21, "EE"}));
    EXPECT_EQ(ReadTrustFile(path).size(), 2u);
}

TEST(TrustStore, ServersThatUsedTlsAreRememberedPerHostAndPortInAPrivateFile)
{
    TempHome home;
    EXPECT_EQ(TlsMemoryPath(), home.config() + "/SkerrowFTP/tls-servers");
    EXPECT_FALSE(TlsServerKnown("ftp.example", 21));
    ASSERT_TRUE(RememberTlsServer("ftp.example", 21));
    ASSERT_TRUE(RememberTlsServer("ftp.example", 21)); // once is enough
    ASSERT_TRUE(RememberTlsServer("::1", 2121));
    // The whole text is compared, so a second line for the repeated server would fail. A blank
    // parts host and port, which is why ::1 needs no brackets.
    EXPECT_EQ(home.tree().read(".config/SkerrowFTP/tls-servers"), "ftp.example 21\n::1 2121\n");
    struct stat st{};
    ASSERT_EQ(stat(TlsMemoryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(TlsServerKnown("::1", 2121));
    EXPECT_FALSE(TlsServerKnown("ftp.example", 990));
    EXPECT_FALSE(TlsServerKnown("FTP.example", 21));
    // Stored as it stands, this host would give a line of three fields, "two words 21".
    EXPECT_FALSE(RememberTlsServer("two words", 21));
    // Another user could have written it: not believed.
    ASSERT_EQ(chmod(TlsMemoryPath().c_str(), 0666), 0);
    EXPECT_FALSE(TlsServerKnown("ftp.example", 21));
}

// The client's word on a job's security: one file per engine and job string, in the
// private runtime folder, read once.
TEST(TrustStore, AJobsSecurityIsTakenOnceByTheEngineOfThatJob)
{
    TempHome home;
    const std::string run = home.tree().mkdir("run");
    home.setVariable("XDG_RUNTIME_DIR", run);
    // An empty file is enough to stand for the engine, since the test uses its path and does not
    // run it.
    const std::string engine = home.tree().write("Transfer", "");
    const std::string link = home.tree().file("Transfer.link");
    ASSERT_EQ(symlink(engine.c_str(), link.c_str()), 0);
    const std::string job = "SkerrowFTP*host*user*00AA* 5*0*-1*0*0*/*/tmp*a b";
    // Written under the link but looked for under the real file: both names must lead to the same
    // path.
    ASSERT_TRUE(WriteJobSecurity(link, job, "Require TLS"));
    const std::string path = JobSecurityPath(engine, job);
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(path.rfind(run + "/SkerrowFTP/job-security-", 0), 0u) << path;
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(JobSecurityPath(engine, job + "x"), path);
    // Asking for another engine must give nothing and also leave the file in place, or the take
    // that follows would come back empty.
    EXPECT_EQ(TakeJobSecurity(engine + "x", job), "");
    // The engine knows itself by its resolved file, as /proc/self/exe gives it.
    EXPECT_EQ(TakeJobSecurity(engine, job), "Require TLS");
    EXPECT_EQ(TakeJobSecurity(engine, job), "");
    // A file that others could have written is not taken.
    ASSERT_TRUE(WriteJobSecurity(engine, job, "No TLS"));
    ASSERT_EQ(chmod(path.c_str(), 0622), 0);
    EXPECT_EQ(TakeJobSecurity(engine, job), "");
    // Refusing the file removes it too, so it cannot be picked up later.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Key passphrases for a job: any bytes in paths and passphrases come back paired as they
// went, once, from a private file; a damaged or foreign file gives none.
// A new account may have no ~/.config yet: trusting a key makes it, private.
TEST(TrustStore, TrustIsKeptWhereTheConfigFolderDoesNotExistYet)
{
    TempHome home;
    const std::string config = home.tree().path() + "/fresh/.config";
    // Two levels are missing here, fresh and .config inside it, so making just the last folder
    // would not do.
    home.setVariable("XDG_CONFIG_HOME", config);
    ASSERT_FALSE(std::filesystem::exists(home.tree().path() + "/fresh"));
    const HostKeyReport report{"files.example", 22, "ssh-ed25519", "SHA256:x", "AAAAC3Nza"};
    ASSERT_TRUE(TrustHostKeyInFile(KnownHostsPath(), report));
    EXPECT_EQ(KnownHostsPath(), config + "/SkerrowFTP/known_hosts");
    for (const std::string& folder : {config, config + "/SkerrowFTP"}) {
        struct stat st{};
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(TrustInFile(TrustStorePath(), {"ftp.example", 21, "AA"}));
}

TEST(TrustStore, AJobsKeyPassphrasesAreTakenOnceAsWritten)
{
    TempHome home;
    home.setVariable("XDG_RUNTIME_DIR", home.tree().mkdir("run"));
    const std::string engine = home.tree().write("Transfer", "");
    const std::string job = "SkerrowFTP*sftp://host*user*00AA* 5*0*-1*0*0*/*/tmp*a b";
    // The values are chosen to upset a reader that splits on separators: a passphrase that starts
    // like a length and holds a newline, a path with a NUL inside, and bytes that are not valid
    // UTF-8. The length 19 is given because a plain C string would end at the NUL.
    const std::vector<KeyPassphrase> keys = {
        {"/home/u/.ssh/id_ed25519", "12:colons:and\nlines"},
        {std::string("/home/u/.ssh/odd\0:5", 19), "\xe9t\xe9 "},
    };
    EXPECT_FALSE(WriteJobKeys(engine, job, {})) << "nothing written for no keys";
    ASSERT_TRUE(WriteJobKeys(engine, job, keys));
    const std::string path = JobKeysPath(engine, job);
    EXPECT_NE(path, JobSecurityPath(engine, job));
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A different job string finds nothing and must not use up this job's file, which is taken
    // next.
    EXPECT_TRUE(TakeJobKeys(engine, job + "x").empty());
    const std::vector<KeyPassphrase> taken = TakeJobKeys(engine, job);
    ASSERT_EQ(taken.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(taken[i].keyFile, keys[i].keyFile);
        EXPECT_EQ(taken[i].passphrase, keys[i].passphrase);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(TakeJobKeys(engine, job).empty());

    // The answers to a server's questions travel beside the keys, or alone.
    const std::vector<KeyboardAnswers> answers = {
        {"Keyboard-interactive server: h\r\nKeyboard-interactive prompt hidden: P: \r\n",
         std::string("s3cret\0code 42\0", 16)},
    };
    // The second pass stores answers with an empty key list. That must succeed, unlike the earlier
    // call that had neither keys nor answers.
    for (const bool withKeys : {true, false}) {
        ASSERT_TRUE(WriteJobKeys(engine, job, withKeys ? keys : std::vector<KeyPassphrase>{}, answers));
        std::vector<KeyboardAnswers> back;
        EXPECT_EQ(TakeJobKeys(engine, job, &back).size(), withKeys ? keys.size() : 0u);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].round, answers[0].round);
        EXPECT_EQ(back[0].answers, answers[0].answers);
    }

    // Some of these announce lengths that do not fit: in k3:/ab4:abc the path /ab takes 3 bytes,
    // then 4 are announced where 3 remain.
    for (const char* damaged : {"5:/a/b", "k3:/ab4:abc", "x3:/ab1:a", "k99999999999:a", "3:/ab1:a"}) {
        ASSERT_TRUE(WriteJobKeys(engine, job, keys));
        // The damaged text goes in with mode 0600, so the refusal is due to the content and not to
        // the permissions. Each round writes a valid file first because the one before it ended
        // with the file removed.
        ASSERT_TRUE(ReplaceFileContent(path, path + ".new", damaged, 0600));
        EXPECT_TRUE(TakeJobKeys(engine, job).empty()) << damaged;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    ASSERT_TRUE(WriteJobKeys(engine, job, keys));
    ASSERT_EQ(chmod(path.c_str(), 0622), 0);
    EXPECT_TRUE(TakeJobKeys(engine, job).empty());
    ASSERT_TRUE(WriteJobKeys(engine, job, keys));
    // This drops the passphrases without reading them, for a job whose engine has not taken them.
    ForgetJobKeys(engine, job);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TrustStore, AReportReadsBackAsItWasWritten)
{
    CertificateReport r;
    r.host = "::1";
    r.port = 2121;
    r.reason = "self-signed certificate";
    // The subject holds a colon and a blank of its own, and the host is full of colons, so a
    // reader that cuts at the wrong colon would lose part of a value.
    r.subject = "CN=localhost,O=Example: Test";
    r.issuer = "CN=localhost";
    r.validFrom = "2026-12-21 06:04:00 UTC";
    r.validUntil = "2026-12-23 06:04:00 UTC";
    r.fingerprint = "AB:CD";
    r.previous = "EF:01";
    CertificateReport back;
    // The report is set between ordinary server lines, and the reader has to pick it out from
    // among them.
    ASSERT_TRUE(ReportFromText("220 Welcome\r\n" + ReportText(r) + "530 Closed\r\n", back));
    EXPECT_EQ(back.host, r.host);
    EXPECT_EQ(back.port, r.port);
    EXPECT_EQ(back.reason, r.reason);
    EXPECT_EQ(back.subject, r.subject);
    EXPECT_EQ(back.validUntil, r.validUntil);
    EXPECT_EQ(back.fingerprint, r.fingerprint);
    EXPECT_EQ(back.previous, r.previous);
    EXPECT_FALSE(ReportFromText("220 Welcome\r\n", back));
}

TEST(TrustStore, HostKeysInOpenSshFormOneLinePerHostAndType)
{
    TempHome home;
    home.setVariable("XDG_RUNTIME_DIR", home.tree().mkdir("run"));
    EXPECT_EQ(KnownHostsPath(), home.config() + "/SkerrowFTP/known_hosts");
    EXPECT_EQ(UserKnownHostsPath(), home.home() + "/.ssh/known_hosts");
    EXPECT_NE(SessionKnownHostsPath(), SessionTrustPath());
    // The default port 22 gives the bare host in lower case; another port gives the bracketed form
    // with the port, as OpenSSH writes it.
    EXPECT_EQ(KnownHostName("Files.Example", 22), "files.example");
    EXPECT_EQ(KnownHostName("::1", 2222), "[::1]:2222");

    const std::string path = KnownHostsPath();
    home.tree().write(".config/SkerrowFTP/known_hosts", "# kept\nother ssh-rsa AAAAB\n");
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(TrustHostKeyInFile(path, {"h", 22, "ssh-ed25519", "SHA256:x", "AAAAC1"}));
    ASSERT_TRUE(TrustHostKeyInFile(path, {"h", 22, "ssh-rsa", "SHA256:y", "AAAAB2"}));
    ASSERT_TRUE(TrustHostKeyInFile(path, {"h", 22, "ssh-ed25519", "SHA256:z", "AAAAC3"}));
    // The key type is part of what identifies an entry: AAAAC3 replaces AAAAC1 and moves to the
    // end, while the ssh-rsa key of the same host stays. The comment line and the other host's
    // line come through unchanged.
    EXPECT_EQ(home.tree().read(".config/SkerrowFTP/known_hosts"),
              "# kept\nother ssh-rsa AAAAB\nh ssh-rsa AAAAB2\nh ssh-ed25519 AAAAC3\n");
    EXPECT_TRUE(TrustFileUsable(path));
    ::chmod(path.c_str(), 0666);
    EXPECT_FALSE(TrustFileUsable(path)) << "a file others could write is not trusted";

    // What the library reports reads back whole; a field that could add a line or a
    // field to known_hosts is refused.
    const HostKeyReport r{"127.0.0.1", 2222, "ssh-ed25519", "SHA256:abc+/", "AAAAC3Nza"};
    HostKeyReport back;
    ASSERT_TRUE(HostKeyReportFromText("Connected.\r\n" + HostKeyReportText(r), back));
    // Comparing the two texts checks all the fields the text carries at once.
    EXPECT_EQ(HostKeyReportText(back), HostKeyReportText(r));
    for (const char* key : {"AAAA\nevil ssh-rsa B", "AAAA B", ""})
        EXPECT_FALSE(TrustHostKeyInFile(path, {"h", 22, "ssh-ed25519", "f", key})) << key;
    // A comma separates host names in known_hosts, so this text would make one line stand for two
    // hosts.
    EXPECT_FALSE(TrustHostKeyInFile(path, {"h,other", 22, "ssh-ed25519", "f", "AAAA"}));
}

} // namespace

// InitGoogleTest takes argc by pointer because it removes the flags it recognises from the
// arguments.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The result has to be returned: it is non-zero when a test fails, and the exit code is how a
    // test runner learns of it.
    return RUN_ALL_TESTS();
}
