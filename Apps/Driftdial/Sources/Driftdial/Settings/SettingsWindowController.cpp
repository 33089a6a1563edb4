#include "Driftdial/Settings/SettingsWindowController.hpp"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "Driftdial/Updates/AppUpdater.hpp"
#include "Driftdial/Support/Strings.hpp"
#include "Driftdial/Library/ChannelStore.hpp"
#include "Driftdial/Library/HistoryStore.hpp"
#include "Driftdial/Panel/PanelIcons.hpp"
#include "Driftdial/Services/KeychainStore.hpp"
#include "Driftdial/Settings/GeneralSettingsView.hpp"
#include "Driftdial/Settings/SettingsKeys.hpp"
#include "Driftdial/Settings/ShortcutsSettingsView.hpp"
#include "DriftdialCore/Library/CountryDetection.hpp"
#include "Platform/LoginItem/XdgAutostartLoginItem.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial {

namespace {

struct SharedServices {
  std::function<bool()> lastfmIsConfigured;
  ConnectionsSettingsView::Services connections;
};

SharedServices& sharedServices() {
  static SharedServices services = [] {
    SharedServices defaults;
    // The catalogue search behind the Apple Music saver is a public web search:
    // there is no account to authorise on this platform.
    defaults.connections.appleMusicIsAuthorized = [] { return true; };
    return defaults;
  }();
  return services;
}

// The desktop's icon theme, plain name first, then its symbolic variant.
QIcon tabIcon(const char* name) {
  PanelIcons::useDesktopTheme();
  const QString plain = QString::fromLatin1(name);
  return QIcon::hasThemeIcon(plain) ? QIcon::fromTheme(plain) : QIcon::fromTheme(plain + QStringLiteral("-symbolic"));
}

}  // namespace

SettingsWindowController::SettingsWindowController(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      window_(std::make_unique<QWidget>()),
      tabBar_(new QWidget(window_.get())),
      tabButtons_(new QButtonGroup(this)),
      stack_(new QStackedWidget(window_.get())) {
  window_->setWindowTitle(Strings::localized("settings_window_title"));
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  window_->setObjectName(QStringLiteral("settingsWindow"));

  auto* column = new QVBoxLayout(window_.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Not resizable: the window is as large as its tab bar and one pane.
  column->setSizeConstraint(QLayout::SetFixedSize);
  auto* barLayout = new QHBoxLayout(tabBar_);
  barLayout->setContentsMargins(8, 6, 8, 4);
  barLayout->setSpacing(4);
  barLayout->addStretch(1);
  barLayout->addStretch(1);
  auto* rule = new QFrame(window_.get());
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  column->addWidget(tabBar_);
  column->addWidget(rule);
  column->addWidget(stack_, 0, Qt::AlignTop);
  // Shown while the settings file cannot be written, so changes made here are
  // not taken for saved; the signal may come from any writing thread.
  auto* writeWarning = new QLabel(Strings::localized("settings_not_saved"), window_.get());
  writeWarning->setObjectName(QStringLiteral("settingsWriteWarning"));
  writeWarning->setWordWrap(true);
  writeWarning->setContentsMargins(12, 6, 12, 8);
  writeWarning->setVisible(!deps_.defaults.lastWriteSucceeded());
  column->addWidget(writeWarning);
  connect(&deps_.defaults, &platform::UserDefaults::writeSucceededChanged, writeWarning,
          [writeWarning](bool succeeded) { writeWarning->setVisible(!succeeded); });

  tabButtons_->setExclusive(true);
  connect(tabButtons_, &QButtonGroup::idClicked, stack_, &QStackedWidget::setCurrentIndex);
  window_->installEventFilter(this);
}

SettingsWindowController::~SettingsWindowController() = default;

SettingsWindowController& SettingsWindowController::shared() {
  static auto* controller = [] {
    Dependencies deps{
        platform::UserDefaults::shared(),
        platform::XdgAutostartLoginItem::mainApp(),
        KeychainStore::shared(),
        [] { return ChannelStore::shared().countries(); },
        &Locale::current,
        sharedServices().lastfmIsConfigured,
        sharedServices().connections,
        [](int limit) { return HistoryStore::shared().entries(limit); },
        [] {
          // The outcome is shown by the updater's own presenter.
          QCoro::connect(AppUpdater::shared().checkForUpdates(), &ChannelStore::shared(), [](const auto&) {});
        },
    };
    return new SettingsWindowController(std::move(deps));
  }();
  return *controller;
}

void SettingsWindowController::setSharedServices(std::function<bool()> lastfmIsConfigured,
                                                 ConnectionsSettingsView::Services connections) {
  sharedServices() = {std::move(lastfmIsConfigured), std::move(connections)};
}

void SettingsWindowController::show() {
  if (tabs_.empty()) buildTabs();
  if (!placed_) {
    placeWindow();
    placed_ = true;
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void SettingsWindowController::buildTabs() {
  const std::vector<Country> countries = deps_.countries ? deps_.countries() : std::vector<Country>();
  QString homeCountry = deps_.defaults.string(SettingsKeys::homeCountry).value_or(QString());
  if (homeCountry.isEmpty()) {
    homeCountry =
        QString::fromStdString(CountryDetection::detectHomeCountry(deps_.locale ? deps_.locale() : Locale::current()));
  }
  addTab(kGeneral,
         new GeneralSettingsView(deps_.defaults, deps_.loginItem, homeCountry, countries, deps_.checkForUpdates));
  addTab(kShortcuts, new ShortcutsSettingsView(deps_.defaults, countries));
  if (deps_.lastfmIsConfigured && deps_.lastfmIsConfigured()) {
    addTab(kConnections, new ConnectionsSettingsView(deps_.defaults, deps_.keychain, deps_.connections));
  }
  addTab(kHistory, new HistorySettingsView(deps_.history));
  selectTab(QString::fromLatin1(kGeneral.identifier));
}

void SettingsWindowController::addTab(const TabItem& item, QWidget* pane) {
  const QString identifier = QString::fromLatin1(item.identifier);
  pane->setObjectName(identifier);
  auto* button = new QToolButton(tabBar_);
  button->setObjectName(identifier);
  button->setText(Strings::localized(item.labelKey));
  // A missing theme icon leaves the tab with its label only.
  button->setIcon(tabIcon(item.iconName));
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setMinimumWidth(72);
  const int index = stack_->addWidget(pane);
  tabButtons_->addButton(button, index);
  auto* bar = static_cast<QHBoxLayout*>(tabBar_->layout());
  bar->insertWidget(bar->count() - 1, button);
  tabs_.emplace_back(identifier, pane);
}

QStringList SettingsWindowController::tabIdentifiers() const {
  QStringList identifiers;
  for (const auto& tab : tabs_) identifiers << tab.first;
  return identifiers;
}

QWidget* SettingsWindowController::pane(const QString& identifier) const {
  for (const auto& [id, pane] : tabs_) {
    if (id == identifier) return pane;
  }
  return nullptr;
}

void SettingsWindowController::selectTab(const QString& identifier) {
  QWidget* target = pane(identifier);
  if (!target) return;
  const int index = stack_->indexOf(target);
  stack_->setCurrentIndex(index);
  if (auto* button = tabButtons_->button(index)) button->setChecked(true);
}

QString SettingsWindowController::selectedTab() const {
  QWidget* current = stack_->currentWidget();
  return current ? current->objectName() : QString();
}

std::optional<QPoint> SettingsWindowController::savedPosition() const {
  const QStringList parts = deps_.defaults.string(SettingsKeys::settingsWindowFrame).value_or(QString()).split(',');
  if (parts.size() != 2) return std::nullopt;
  bool xOk = false;
  bool yOk = false;
  const QPoint position(parts[0].toInt(&xOk), parts[1].toInt(&yOk));
  if (!xOk || !yOk) return std::nullopt;
  // A position on a screen that is no longer there would hide the window.
  if (!QGuiApplication::screenAt(position + QPoint(1, 1))) return std::nullopt;
  return position;
}

void SettingsWindowController::placeWindow() {
  window_->adjustSize();
  if (const auto saved = savedPosition()) {
    window_->move(*saved);
    return;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = window_->frameGeometry().size();
  window_->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
  // Esc and the desktop's close keys (Ctrl+W) close it, as any desktop window;
  // keys a pane takes for itself never get here.
  if (watched == window_.get() && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Close) || (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)) {
      window_->close();
      return true;
    }
  }
  if (watched == window_.get() && event->type() == QEvent::Move && window_->isVisible()) {
    const QPoint position = window_->pos();
    deps_.defaults.setString(SettingsKeys::settingsWindowFrame,
                             QStringLiteral("%1,%2").arg(position.x()).arg(position.y()));
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace driftdial
