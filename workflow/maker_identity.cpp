#include "workflow/maker_identity.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace ondrel {
namespace {

LoadedMakerIdentity failed(const QString& path, const QString& reason) {
  return {{}, QStringLiteral("%1: %2").arg(path, reason)};
}

}  // namespace

LoadedMakerIdentity load_maker_identity(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return failed(path, file.errorString());
  const QByteArray text = file.readAll();
  const auto json = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return failed(path, QStringLiteral("not a JSON object"));

  for (const char* key : {"company", "rights notice"}) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) {
      return failed(path, QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key)));
    }
  }
  LoadedMakerIdentity loaded;
  loaded.identity.company = QString::fromStdString(json.at("company").get<std::string>());
  loaded.identity.rights_notice = QString::fromStdString(json.at("rights notice").get<std::string>());
  return loaded;
}

}  // namespace ondrel
