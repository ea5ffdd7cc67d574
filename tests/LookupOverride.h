// Host names made up by a test, answered in place of the system's resolver for the life of the
// test by a small script run as the lookup process: each name with its addresses, in order, or
// nothing. The script notes every name it is asked, and while the test holds its gate it waits
// before it answers, as a slow name server does.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "platform/TestSeams.h"

namespace testkit {

class LookupOverride {
public:
    using Answers = std::map<std::string, std::vector<std::string>>;

    explicit LookupOverride(const Answers& answers, bool bGateHeld = false)
    {
        for (const auto& [name, addresses] : answers) {
            std::string lines;
            for (const std::string& address : addresses)
                lines += address + " STREAM\n";
            Write("answer-" + name, lines);
        }
        if (bGateHeld)
            Write("gate", "");
        Write("lookup.sh", "#!/bin/sh\n"
                           "cd \"$(dirname \"$0\")\"\n"
                           "echo \"$1\" >> asked\n"
                           "while [ -e gate ]; do sleep 0.01; done\n"
                           "cat \"answer-$1\" 2>/dev/null\n");
        TestSeams::SetHostLookupCommand({"/bin/sh", Path("lookup.sh")});
    }
    ~LookupOverride()
    {
        OpenGate();
        TestSeams::SetHostLookupCommand({});
    }
    LookupOverride(const LookupOverride&) = delete;
    LookupOverride& operator=(const LookupOverride&) = delete;

    // Lets waiting lookups answer.
    void OpenGate() { QFile::remove(QString::fromStdString(Path("gate"))); }

    // The names asked so far, in order.
    std::vector<std::string> Asked() const
    {
        QFile file(QString::fromStdString(Path("asked")));
        std::vector<std::string> names;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    names.push_back(line.toStdString());
        return names;
    }
    void ForgetAsked() { QFile::remove(QString::fromStdString(Path("asked"))); }
    // From now on the name has no address, as a name server that lost it answers.
    void Forget(const std::string& name) { QFile::remove(QString::fromStdString(Path("answer-" + name))); }

private:
    std::string Path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    void Write(const std::string& name, const std::string& text)
    {
        QFile file(QString::fromStdString(Path(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.data(), qint64(text.size()));
    }

    QTemporaryDir m_dir;
};

}  // namespace testkit
