#pragma once
// Helpers shared by the window tests: a private configuration home per test,
// an error log inside it, small files on disk and the stand-in service.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "shell/errorlog.h"
#include "support/dev_server.h"
#include "support/temp_folder.h"

namespace novu::guitest {

// A fresh XDG_CONFIG_HOME and an error log in it.
class ConfigHome {
 public:
  ConfigHome() {
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    confdir_ = dir_.path() + "/conf/";
    QDir().mkpath(confdir_);
    log_ = std::make_unique<shell::ErrorLog>((confdir_ + "error.log").toStdString());
  }

  QString Path() const { return dir_.path(); }
  QString Confdir() const { return confdir_; }
  shell::ErrorLog* Log() const { return log_.get(); }
  QByteArray LogText() const {
    QFile f(confdir_ + "error.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  QTemporaryDir dir_;
  QString confdir_;
  std::unique_ptr<shell::ErrorLog> log_;
};

// Writes `bytes` bytes of XML-looking filler to `path`, creating folders.
inline void WriteFile(const QString& path, qsizetype bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  f.write(QByteArray(bytes, 'x'));
}

inline QString TextOf(const QByteArray& b) { return QString::fromUtf8(b); }

#ifdef DORVEL_DEV_SERVER
// The stand-in service on a free loopback port with the demo logins; `dir`
// is made and holds its store and its request log, server.log.
inline testing::DevServer StartDemoServer(const QString& dir, const QStringList& extraArgs = {}) {
  std::vector<std::string> args;
  for (const QString& a : extraArgs) args.push_back(a.toStdString());
  return testing::DevServer(
      DORVEL_DEV_SERVER, testing::U8Path(dir.toStdString()),
      testing::ReadAll(NOVU_SOURCE_DIR "/tools/dev-server/demo-accounts.json"), args);
}
#endif

// Writes `count` invoices named f0000.xml ... into `dir`: a CFDI 3.3 issued by
// the demo account AAA010101AAA with a small PDF twin, except every
// `foreignEvery`-th file (when not 0), which is no CFDI.
inline void WriteInvoices(const QString& dir, int count, int foreignEvery = 0) {
  QDir().mkpath(dir);
  for (int i = 0; i < count; ++i) {
    const QString base = dir + QString("/f%1").arg(i, 5, 10, QChar('0'));
    QFile xml(base + ".xml");
    QVERIFY2(xml.open(QIODevice::WriteOnly), qPrintable(base));
    if (foreignEvery > 0 && i % foreignEvery == foreignEvery - 1) {
      xml.write("<?xml version=\"1.0\"?><Retenciones/>\n");
      continue;
    }
    xml.write(QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
                      "Version=\"3.3\" Folio=\"%1\">"
                      "<cfdi:Emisor Rfc=\"AAA010101AAA\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
                      "</cfdi:Comprobante>\n")
                  .arg(i)
                  .toUtf8());
    QFile pdf(base + ".pdf");
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.write(QByteArray(600, '%'));
  }
}

// scripts/make-demo-folder.sh DIR
inline bool MakeDemoFolder(const QString& dir) {
  QProcess p;
  p.start("bash", {QStringLiteral(NOVU_SOURCE_DIR "/scripts/make-demo-folder.sh"), dir});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace novu::guitest
