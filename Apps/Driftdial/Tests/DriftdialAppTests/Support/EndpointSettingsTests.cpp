#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "DriftdialTestPaths.hpp"
#include "Driftdial/Support/EndpointSettings.hpp"

using driftdial::EndpointSettings;
using driftdial::EndpointSettingsKeys::channelListBaseURL;

namespace {

TEST(EndpointSettingsTest, bundledSettingsNameAnHttpsChannelListHost) {
  qunsetenv(EndpointSettings::kOverrideVariable);
  const QUrl url = EndpointSettings::load().url(channelListBaseURL, QStringLiteral("/channels.json"));
  EXPECT_EQ(url.scheme(), QStringLiteral("https"));
  EXPECT_EQ(url.path(), QStringLiteral("/channels.json"));
  EXPECT_FALSE(url.host().isEmpty());
}

TEST(EndpointSettingsTest, overrideFileReplacesTheBundleWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("endpoints.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"channelListBaseURL":"http://127.0.0.1:4711/","apiKey":7})");
  file.close();
  qputenv(EndpointSettings::kOverrideVariable, path.toLocal8Bit());
  const EndpointSettings settings = EndpointSettings::load();
  EXPECT_EQ(settings.url(channelListBaseURL, QStringLiteral("/channels.json")),
            QUrl(QStringLiteral("http://127.0.0.1:4711/channels.json")));
  EXPECT_EQ(settings.string(QLatin1StringView("apiKey")), QString());  // not a string: ignored
  EXPECT_EQ(settings.string(driftdial::EndpointSettingsKeys::updateFeedURL), QString());
  qunsetenv(EndpointSettings::kOverrideVariable);
}

TEST(EndpointSettingsTest, unusableOverrideConfiguresNothingRatherThanTheRealHosts) {
  QTemporaryDir dir;
  for (const QByteArray& content : {QByteArray("{not json"), QByteArray("[]")}) {
    const QString path = dir.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    qputenv(EndpointSettings::kOverrideVariable, path.toLocal8Bit());
    EXPECT_FALSE(EndpointSettings::load().url(channelListBaseURL).isValid());
  }
  qputenv(EndpointSettings::kOverrideVariable, dir.filePath(QStringLiteral("absent.json")).toLocal8Bit());
  EXPECT_FALSE(EndpointSettings::load().url(channelListBaseURL).isValid());
  qunsetenv(EndpointSettings::kOverrideVariable);
}

TEST(EndpointSettingsTest, emptyOrRelativeBaseGivesNoUrl) {
  for (const char* json : {R"({"channelListBaseURL":""})", R"({"channelListBaseURL":"channels"})", R"({})"}) {
    SCOPED_TRACE(json);
    auto settings = EndpointSettings::fromJson(json);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->url(channelListBaseURL, QStringLiteral("/channels.json")).isValid());
  }
}

// A new user learns from the README, not the source, how to point the program
// elsewhere: the override variable, the bundled file and every key in it.
TEST(EndpointSettingsTest, readmeTellsHowToReplaceEveryBundledSetting) {
  const QString root = QString::fromUtf8(testpaths::kSourceDir);
  QFile readmeFile(root + QStringLiteral("/README.md"));
  QFile bundledFile(root + QStringLiteral("/Apps/Driftdial/Resources/endpoints.json"));
  ASSERT_TRUE(readmeFile.open(QIODevice::ReadOnly));
  ASSERT_TRUE(bundledFile.open(QIODevice::ReadOnly));
  const QString readme = QString::fromUtf8(readmeFile.readAll());
  const QJsonObject bundled = QJsonDocument::fromJson(bundledFile.readAll()).object();
  ASSERT_FALSE(bundled.isEmpty());
  EXPECT_TRUE(readme.contains(QString::fromUtf8(EndpointSettings::kOverrideVariable) + QLatin1Char('=')));
  EXPECT_TRUE(readme.contains(QStringLiteral("`Apps/Driftdial/Resources/endpoints.json`")));
  for (const QString& key : bundled.keys()) {
    EXPECT_TRUE(readme.contains(QLatin1Char('`') + key + QLatin1Char('`'))) << key.toStdString();
  }
}

}  // namespace
