/*
 * Talks to the StatusNotifierWatcher over D-Bus without blocking and turns its replies and signals
 * into tray events. A registration that succeeds leads on to a read of the watcher's properties,
 * and signals about hosts or properties lead to the same read. Replies pass through OnReply, which
 * ties each call to the generation it was made in; a new owner of the watcher's name raises the
 * generation and so voids older replies.
 */
#include "app/qt/StatusNotifierRegistration.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>
#include <utility>

namespace {

using TKind = TTrayEvent::TKind;

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage WatcherCall(const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, interface, method);
}

}  // namespace

TStatusNotifierRegistration::TStatusNotifierRegistration(QDBusConnection bus, QString item_service,
                                                         QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      item_service_(std::move(item_service)),
      watcher_(kWatcherService, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
  // Counted up before the events go out: a handler may call Register at once, and that call must
  // carry the new generation. A watcher replaced directly by another gives kWatcherGone, then
  // kWatcherStarted; one that just ends gives only the first.
  connect(
      &watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
      [this](const QString& /*service*/, const QString& /*old_owner*/, const QString& new_owner) {
        ++generation_;
        emit Happened({TKind::kWatcherGone});
        if (!new_owner.isEmpty()) emit Happened({TKind::kWatcherStarted});
      });
  for (const char* name : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
    bus_.connect(kWatcherService, kWatcherPath, kWatcherInterface, QLatin1String(name), this,
                 SLOT(WatcherStateChanged()));
  }
  bus_.connect(kWatcherService, kWatcherPath, kPropertiesInterface,
               QStringLiteral("PropertiesChanged"), this, SLOT(WatcherStateChanged()));
  bus_.connect(kWatcherService, kWatcherPath, kWatcherInterface,
               QStringLiteral("StatusNotifierItemUnregistered"), this,
               SLOT(ItemUnregistered(QString)));
}

template <typename Done>
void TStatusNotifierRegistration::OnReply(const QDBusPendingCall& call, Done done) {
  auto* pending = new QDBusPendingCallWatcher(call, this);
  // The generation is copied when the call is made. A call made in generation 3 and answered in
  // generation 4 is dropped, errors included.
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, done, generation = generation_](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            // An answer from a watcher that has gone since is no answer.
            if (generation != generation_) return;
            const QDBusMessage reply = finished->reply();
            if (reply.type() == QDBusMessage::ErrorMessage) {
              OnFailure(QDBusError(reply));
            } else {
              done(reply);
            }
          });
}

void TStatusNotifierRegistration::Register() {
  QDBusMessage call = WatcherCall(kWatcherInterface, QStringLiteral("RegisterStatusNotifierItem"));
  call << item_service_;
  // The reply itself is not taken as proof of a listing; the read that follows looks for the item
  // in the watcher's list.
  OnReply(bus_.asyncCall(call), [this](const QDBusMessage&) { ReadWatcher(); });
}

void TStatusNotifierRegistration::ReadWatcher() {
  QDBusMessage call = WatcherCall(kPropertiesInterface, QStringLiteral("GetAll"));
  call << kWatcherInterface;
  OnReply(bus_.asyncCall(call), [this](const QDBusMessage& reply) {
    // A reply without arguments gives an empty map, and a missing property an empty list or false,
    // so both count as not listed and no host.
    const auto properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const QStringList items =
        properties.value(QStringLiteral("RegisteredStatusNotifierItems")).toStringList();
    emit Happened({TKind::kWatcherRead, ListsItem(items),
                   properties.value(QStringLiteral("IsStatusNotifierHostRegistered")).toBool()});
  });
}

void TStatusNotifierRegistration::OnFailure(const QDBusError& error) {
  // No watcher runs: the service watcher tells when one starts.
  emit Happened(
      {error.type() == QDBusError::ServiceUnknown ? TKind::kWatcherGone : TKind::kRegisterFailed});
}

void TStatusNotifierRegistration::WatcherStateChanged() { ReadWatcher(); }

void TStatusNotifierRegistration::ItemUnregistered(const QString& item) {
  // The watcher names whichever item has gone, so other programs' items are filtered out here.
  if (ListsItem({item})) emit Happened({TKind::kItemDropped});
}

// Watchers list an item by the name it registered with, by the connection's
// own name, or by either followed by the object's path.
bool TStatusNotifierRegistration::ListsItem(const QStringList& items) const {
  const QString connection = bus_.baseService();
  for (const QString& item : items) {
    for (const QString& name : {item_service_, connection}) {
      // The slash keeps longer names apart: for connection ":1.5", ":1.5/StatusNotifierItem"
      // matches but ":1.52/StatusNotifierItem" does not.
      if (item == name || item.startsWith(name + '/')) return true;
    }
  }
  return false;
}
