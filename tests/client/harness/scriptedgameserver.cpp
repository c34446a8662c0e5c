/*
 * Runs a Python script through popen, takes the port from the first line it prints, and judges the
 * run by the report file it leaves. The port stays 0 when no line comes.
 */
#include "scriptedgameserver.h"

#include <cstdlib>
#include <fstream>

ScriptedGameServer::ScriptedGameServer(const std::string& scenario, const std::string& reportPath)
    : m_reportPath(reportPath)
{
    const std::string command =
        "python3 " + std::string(KORIN_CLIENT_TEST_DIR) + "/protocol/gameserver.py " + scenario + " " + reportPath;
    m_pipe = popen(command.c_str(), "r");
    char line[32] = {};
    // Blocks until the script prints a line or closes its output, so the port is known once the
    // constructor returns.
    if(m_pipe && fgets(line, sizeof(line), m_pipe))
        m_port = std::atoi(line);
}

std::vector<std::string> ScriptedGameServer::finish()
{
    if(m_pipe) {
        // pclose waits for the script to end, so the report is complete when read; the null pipe
        // lets the destructor call this again.
        pclose(m_pipe);
        m_pipe = nullptr;
    }
    std::vector<std::string> lines;
    std::ifstream file(m_reportPath);
    std::string line;
    while(std::getline(file, line))
        lines.push_back(line);
    return lines;
}

testing::AssertionResult ScriptedGameServer::clean(const std::vector<std::string>& report)
{
    std::string text;
    // A run cut short fails even without a FAIL line.
    bool failed = report.empty() || report.back() != "done";
    for(const std::string& line : report) {
        text += line + "\n";
        if(line.rfind("FAIL", 0) == 0)
            failed = true;
    }
    return failed ? testing::AssertionFailure() << text : testing::AssertionSuccess();
}
