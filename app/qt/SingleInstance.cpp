#include "app/qt/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace {

constexpr int kAnswerMs = 1000;
constexpr char kShow[] = "show\n";

// Where the running instance listens: in the user's own runtime directory
// where there is one, so that nobody else can take the name first; the
// display in the name, so that each display has a window of its own.
QString SocketName() {
  QString display = qEnvironmentVariable("DISPLAY", qEnvironmentVariable("WAYLAND_DISPLAY"));
  display.replace(QLatin1Char('/'), QLatin1Char('_'));
  const QString name = QStringLiteral("kestrune-%1-%2.socket").arg(getuid()).arg(display);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString directory =
      !runtime.isEmpty() && QDir::isAbsolutePath(runtime) ? runtime : QDir::tempPath();
  return QDir(directory).filePath(name);
}

}  // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent), name_(SocketName()) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = server_.nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      // One short request, whatever the peer sends: read it once it is in,
      // and never more than its length.
      connect(client, &QLocalSocket::readyRead, this, [this, client] {
        if (client->read(sizeof kShow - 1) == kShow) emit ShowRequested();
        client->disconnectFromServer();
      });
    }
  });
}

bool TSingleInstance::AskRunningInstance() {
  QLocalSocket running;
  running.connectToServer(name_);
  if (running.waitForConnected(kAnswerMs)) {
    running.write(kShow, sizeof kShow - 1);
    running.waitForBytesWritten(kAnswerMs);
    running.disconnectFromServer();
    return true;
  }
  // A name nobody answers on is left over from an instance that ended
  // without removing it.
  if (running.error() == QLocalSocket::ConnectionRefusedError) QLocalServer::removeServer(name_);
  server_.listen(name_);
  return false;
}
