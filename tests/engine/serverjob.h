#pragma once
// A fixture for engine runs against pyftpdlib: a server folder and a local folder in the
// engine's temporary tree, jobs between them, and the files' bytes.
#include "tests/engine/engineprocess.h"
#include "tests/support/ftpserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

// Content that differs at every position and from file to file.
inline std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 10)) & 0xff);
    return s;
}

class ServerJobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_serverRoot = m_engine.tree().mkdir("server");
        m_local = m_engine.tree().mkdir("local");
    }

    void StartServer(const FtpTestServerOptions& options = {})
    {
        m_server = std::make_unique<FtpTestServer>(m_serverRoot, options);
        ASSERT_TRUE(m_server->start()) << m_server->error();
    }

    // A job between the two folders; its total is the sources' sizes, as the client's
    // listing gives them.
    TransferJob Job(int direction, std::vector<std::string> files)
    {
        TransferJob job;
        job.server = m_server->hostPort();
        job.userId = "user";
        job.password = "secret";
        job.direction = direction;
        job.sourceFolder = direction == JobUpload ? m_local : "/";
        job.destFolder = direction == JobUpload ? "/" : m_local;
        job.files = std::move(files);
        for (const auto& f : job.files) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(
                (direction == JobUpload ? m_local : m_serverRoot) + "/" + f, ec);
            if (!ec)
                job.totalBytes += static_cast<int64_t>(size);
        }
        return job;
    }

    std::string Local(const std::string& name) { return m_local + "/" + name; }
    std::string OnServer(const std::string& name) { return m_serverRoot + "/" + name; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    EngineFolder m_engine;
    std::string m_serverRoot, m_local;
    std::unique_ptr<FtpTestServer> m_server;
};
