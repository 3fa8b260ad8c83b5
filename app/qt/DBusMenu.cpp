#include "app/qt/DBusMenu.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QMenu>
#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace {

constexpr int kRootId = 0;
// A host asks for the items it was shown, and ours are three: a request for
// more than this many comes from no host.
constexpr qsizetype kMostIdsAsked = 256;
// The protocol defines twelve item properties; a host may name each of them,
// but no more.
constexpr qsizetype kMostNamesAsked = 12;

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const TMenuLayout& layout) {
  argument.beginStructure();
  argument << layout.id << layout.properties;
  // Children travel as variants, each holding a layout of its own.
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const TMenuLayout& child : layout.children) {
    argument << QDBusVariant(QVariant::fromValue(child));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuLayout& layout) {
  argument.beginStructure();
  argument >> layout.id >> layout.properties;
  layout.children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    layout.children.append(qdbus_cast<TMenuLayout>(child.variant()));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TMenuItemProperties& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuItemProperties& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TMenuEvent& event) {
  argument.beginStructure();
  argument << event.id << event.event_id << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuEvent& event) {
  argument.beginStructure();
  argument >> event.id >> event.event_id >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

TDBusMenu::TDBusMenu(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {
  qDBusRegisterMetaType<TMenuLayout>();
  qDBusRegisterMetaType<TMenuItemProperties>();
  qDBusRegisterMetaType<QList<TMenuItemProperties>>();
  qDBusRegisterMetaType<TMenuEvent>();
  qDBusRegisterMetaType<QList<TMenuEvent>>();
  // A host keeps the layout it fetched: tell it when an item changes.
  for (QAction* action : menu_->actions()) {
    connect(action, &QAction::changed, this, [this] { emit LayoutUpdated(++revision_, kRootId); });
  }
}

QAction* TDBusMenu::ItemAction(int id) const {
  const QList<QAction*> actions = menu_->actions();
  return id >= 1 && id <= actions.size() ? actions.at(id - 1) : nullptr;
}

bool TDBusMenu::IsItem(int id) const { return id == kRootId || ItemAction(id) != nullptr; }

QVariantMap TDBusMenu::Properties(int id, const QStringList& names) const {
  QVariantMap properties;
  if (const QAction* action = ItemAction(id)) {
    if (action->isSeparator()) {
      properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
      // An underscore marks the access key in this protocol; ours has none.
      properties.insert(QStringLiteral("label"), action->text().replace('_', "__"));
    }
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    properties.insert(QStringLiteral("visible"), action->isVisible());
  } else if (id == kRootId) {
    properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  }
  if (names.isEmpty()) return properties;
  QVariantMap wanted;
  for (const QString& name : names) {
    if (properties.contains(name)) wanted.insert(name, properties.value(name));
  }
  return wanted;
}

TMenuLayout TDBusMenu::Layout(int id, int depth, const QStringList& names) const {
  TMenuLayout layout{id, Properties(id, names), {}};
  // Any negative depth means all levels, 0 the item alone; a caller may send
  // INT_MIN, so a negative depth is passed on as it is.
  if (id == kRootId && depth != 0) {
    const int child_depth = depth > 0 ? depth - 1 : depth;
    for (int child = 1; ItemAction(child) != nullptr; ++child) {
      layout.children.append(Layout(child, child_depth, names));
    }
  }
  return layout;
}

uint TDBusMenu::GetLayout(int parent_id, int recursion_depth, const QStringList& property_names,
                          TMenuLayout& layout) {
  if (RefuseLongNameList(property_names)) return 0;
  layout = Layout(IsItem(parent_id) ? parent_id : kRootId, recursion_depth, property_names);
  return revision_;
}

QList<TMenuItemProperties> TDBusMenu::GetGroupProperties(const QList<int>& ids,
                                                         const QStringList& property_names) {
  if (ids.size() > kMostIdsAsked) {
    sendErrorReply(
        QDBusError::InvalidArgs,
        QStringLiteral("%1 items asked for; at most %2 are").arg(ids.size()).arg(kMostIdsAsked));
    return {};
  }
  if (RefuseLongNameList(property_names)) return {};
  // Each item once, however often it is named: the reply is never larger
  // than the menu.
  QList<TMenuItemProperties> items;
  for (const int id : ids) {
    const bool listed =
        std::any_of(items.cbegin(), items.cend(),
                    [id](const TMenuItemProperties& item) { return item.id == id; });
    if (!listed && IsItem(id)) items.append({id, Properties(id, property_names)});
  }
  return items;
}

QDBusVariant TDBusMenu::GetProperty(int id, const QString& name) {
  const QVariantMap properties = Properties(id, {name});
  if (!properties.contains(name)) {
    sendErrorReply(QDBusError::InvalidArgs,
                   IsItem(id) ? QStringLiteral("Item %1 has no property \"%2\"").arg(id).arg(name)
                              : QStringLiteral("No item %1").arg(id));
    return {};
  }
  return QDBusVariant(properties.value(name));
}

// True when the request was answered with an error.
bool TDBusMenu::RefuseLongNameList(const QStringList& names) {
  if (names.size() <= kMostNamesAsked) return false;
  sendErrorReply(QDBusError::InvalidArgs,
                 QStringLiteral("%1 property names asked for; at most %2 are")
                     .arg(names.size())
                     .arg(kMostNamesAsked));
  return true;
}

bool TDBusMenu::HandleEvent(int id, const QString& event_id) {
  if (!IsItem(id)) return false;
  QAction* action = ItemAction(id);
  if (action != nullptr && event_id == QLatin1String("clicked") && action->isEnabled() &&
      !clicked_.contains(action)) {
    // After the reply is out: the click may end the program. Clicks that
    // arrive before then trigger the action once, however many they are.
    if (clicked_.isEmpty()) {
      QMetaObject::invokeMethod(this, &TDBusMenu::TriggerClicked, Qt::QueuedConnection);
    }
    clicked_.append(action);
  }
  return true;
}

void TDBusMenu::TriggerClicked() {
  for (const QPointer<QAction>& action : std::exchange(clicked_, {})) {
    if (action != nullptr) action->trigger();
  }
}

void TDBusMenu::Event(int id, const QString& event_id, const QDBusVariant& /*data*/,
                      uint /*timestamp*/) {
  HandleEvent(id, event_id);
}

QList<int> TDBusMenu::EventGroup(const QList<TMenuEvent>& events) {
  QList<int> id_errors;
  for (const TMenuEvent& event : events) {
    if (!HandleEvent(event.id, event.event_id)) id_errors.append(event.id);
  }
  return id_errors;
}

// The menu's items never depend on when it opens: no host needs to refetch.
bool TDBusMenu::AboutToShow(int /*id*/) { return false; }

QList<int> TDBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& id_errors) {
  id_errors.clear();
  for (const int id : ids) {
    if (!IsItem(id)) id_errors.append(id);
  }
  return {};
}
