#include "app/qt/StatusNotifierRegistration.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariantMap>
#include <algorithm>
#include <utility>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kAskTimeoutMs = 500;
// A watcher may own its name before it serves its object: registering then
// fails, and succeeds a moment later. Retries start quick, so that the icon
// is back well within two seconds, and stop after about half a minute.
constexpr int kFirstRetryMs = 50;
constexpr int kLongestRetryMs = 1000;
constexpr int kMaxAttempts = 40;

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
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &TStatusNotifierRegistration::Register);
  connect(
      &watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
      [this](const QString& /*service*/, const QString& /*old_owner*/, const QString& new_owner) {
        Restart();
        if (!new_owner.isEmpty()) Register();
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
  Register();
}

bool TStatusNotifierRegistration::HostRegisteredNow() const {
  QDBusMessage call = WatcherCall(kPropertiesInterface, QStringLiteral("Get"));
  call << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage reply = bus_.call(call, QDBus::Block, kAskTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage &&
         reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

template <typename Done>
void TStatusNotifierRegistration::OnReply(const QDBusPendingCall& call, Done done) {
  auto* pending = new QDBusPendingCallWatcher(call, this);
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
  retry_.stop();
  QDBusMessage call = WatcherCall(kWatcherInterface, QStringLiteral("RegisterStatusNotifierItem"));
  call << item_service_;
  OnReply(bus_.asyncCall(call), [this](const QDBusMessage&) { ReadWatcher(); });
}

void TStatusNotifierRegistration::ReadWatcher() {
  QDBusMessage call = WatcherCall(kPropertiesInterface, QStringLiteral("GetAll"));
  call << kWatcherInterface;
  OnReply(bus_.asyncCall(call), [this](const QDBusMessage& reply) {
    const auto properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const bool listed =
        ListsItem(properties.value(QStringLiteral("RegisteredStatusNotifierItems")).toStringList());
    SetState(listed, properties.value(QStringLiteral("IsStatusNotifierHostRegistered")).toBool());
    if (listed) {
      attempts_ = 0;
    } else {
      RetryLater();
    }
  });
}

void TStatusNotifierRegistration::OnFailure(const QDBusError& error) {
  // No watcher runs: the service watcher tells when one starts.
  if (error.type() == QDBusError::ServiceUnknown) {
    SetState(false, false);
  } else {
    RetryLater();
  }
}

void TStatusNotifierRegistration::RetryLater() {
  if (retry_.isActive() || attempts_ >= kMaxAttempts) return;
  retry_.start(std::min(kFirstRetryMs << std::min(attempts_, 5), kLongestRetryMs));
  ++attempts_;
}

void TStatusNotifierRegistration::Restart() {
  ++generation_;
  attempts_ = 0;
  retry_.stop();
  SetState(false, false);
}

void TStatusNotifierRegistration::WatcherStateChanged() { ReadWatcher(); }

void TStatusNotifierRegistration::ItemUnregistered(const QString& item) {
  if (!ListsItem({item})) return;
  attempts_ = 0;
  Register();
}

void TStatusNotifierRegistration::SetState(bool listed, bool host_registered) {
  const bool was_shown = Shown();
  listed_ = listed;
  host_registered_ = host_registered;
  if (Shown() != was_shown) emit Changed();
}

// Watchers list an item by the name it registered with, by the connection's
// own name, or by either followed by the object's path.
bool TStatusNotifierRegistration::ListsItem(const QStringList& items) const {
  const QString connection = bus_.baseService();
  for (const QString& item : items) {
    for (const QString& name : {item_service_, connection}) {
      if (item == name || item.startsWith(name + '/')) return true;
    }
  }
  return false;
}
