// Notifications through the freedesktop notification service, which every
// Linux desktop runs on the session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "app/qt/Desktop.h"

void ShowDesktopNotification(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  constexpr int kServersOwnTimeout = -1;
  notify << summary << 0u << QStringLiteral("kestrune") << summary << body << QStringList()
         << QVariantMap() << kServersOwnTimeout;
  // Sent without waiting for the answer: a slow or missing notification
  // service must not hold the window up.
  bus.send(notify);
}
