// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder (initdb), reached through a Unix socket in that folder, run as the
// `postgres` user when the test runs as root, and stopped and removed at the
// end. Over TCP too when asked (OverTcp): on 127.0.0.1 at a free port, where
// only a role with a password gets in (a station of a fleet that is not on
// the server's machine).
#pragma once

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace quillet::test {

class PostgresServer {
  public:
    // The role that logs in over TCP with its password (scram-sha-256), and
    // its own database.
    struct OverTcp {
        std::string role = "station";
        std::string password;
        std::string database = "fleet";
    };

    PostgresServer() : PostgresServer(OverTcp{}) {}
    explicit PostgresServer(OverTcp tcp) : tcp_(std::move(tcp)) {
        glob_t g{};
        if (::glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
            bin_ = g.gl_pathv[g.gl_pathc - 1];
            bin_.resize(bin_.size() - std::string("pg_ctl").size());
        }
        ::globfree(&g);
        char name[] = "/tmp/quillet-pg-XXXXXX";
        if (bin_.empty() || !::mkdtemp(name)) return;
        dir_ = name;
        if (::getuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
            asUser_ = "runuser -u postgres -- ";
            user_ = "postgres";
        } else {
            const passwd* pw = ::getpwuid(::getuid());
            user_ = pw ? pw->pw_name : "postgres";
        }
        const std::string auth =
            overTcp() ? " --auth-local=trust --auth-host=scram-sha-256" : " -A trust";
        if (!sh(bin_ + "initdb -D " + dir_ + "/data" + auth + " -U " + user_ +
                " -E UTF8 --no-sync >" + dir_ + "/initdb.log 2>&1"))
            return;
        // A free port: another program may take it before the server does;
        // then the next one.
        for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
            if (overTcp() && (port_ = freePort()) == 0) return;
            ready_ = start();
        }
        if (ready_ && overTcp())
            ready_ = query("CREATE ROLE " + tcp_.role + " LOGIN PASSWORD '" + tcp_.password + "'") ==
                         "" &&
                     query("CREATE DATABASE " + tcp_.database + " OWNER " + tcp_.role) == "";
    }
    ~PostgresServer() {
        stop();
        if (!dir_.empty()) sh("rm -rf '" + dir_ + "'");
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why not, when the server could not be made.
    bool ready() const { return ready_; }
    std::string log() const { return dir_ + "/server.log"; }
    // The URI a program connects with: the socket folder as the host.
    std::string url() const {
        return "postgresql:///postgres?host=" + dir_ +
               (overTcp() ? "&port=" + std::to_string(port_) : "") + "&user=" + user_;
    }
    // Over TCP: the role's URI, without its password.
    std::string tcpUrl() const {
        return "postgresql://" + tcp_.role + "@127.0.0.1:" + std::to_string(port_) + "/" +
               tcp_.database;
    }
    int port() const { return port_; }

    bool start() {
        const std::string listen = overTcp() ? "127.0.0.1" : "";
        return sh(bin_ + "pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o \"-k " +
                  dir_ + " -p " + std::to_string(port_) + " -c listen_addresses='" + listen +
                  "'\" start >/dev/null 2>&1");
    }
    bool stop() {
        if (dir_.empty()) return false;
        return sh(bin_ + "pg_ctl -D " + dir_ + "/data -m fast -w -t 60 stop >/dev/null 2>&1");
    }
    // One SQL command through psql, in `database`; its output (unaligned, no header).
    std::string query(const std::string& sql, const std::string& database = "postgres") const {
        const std::string out = dir_ + "/query.out";
        const std::string command = asUser_ + bin_ + "psql -X -q -A -t -h " + dir_ + " -p " +
                                    std::to_string(port_) + " -U " + user_ + " -d " + database +
                                    " -c \"" + sql + "\" >" + out + " 2>&1";
        [[maybe_unused]] const int rc = std::system(command.c_str());
        FILE* f = std::fopen(out.c_str(), "r");
        std::string text;
        if (f) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // One SQL command through psql, left running (a lock held by another
    // session); ended with terminate().
    void queryInBackground(const std::string& sql) const {
        sh(bin_ + "psql -X -q -h " + dir_ + " -p " + std::to_string(port_) + " -U " + user_ +
           " -d postgres -c \"" + sql + "\" >/dev/null 2>&1 &");
    }
    // Ends every other session.
    void terminate() const {
        query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
              " WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'");
    }

  private:
    bool sh(const std::string& command) const {
        return std::system((asUser_ + command).c_str()) == 0;
    }
    bool overTcp() const { return !tcp_.password.empty(); }

    // A port on 127.0.0.1 that nobody listens on now; 0 when none is had.
    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }

    OverTcp tcp_;
    std::string bin_, dir_, user_, asUser_;
    int port_ = 5432;
    bool ready_ = false;
};

}  // namespace quillet::test
