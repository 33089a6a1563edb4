/*
 * Two D-Bus adaptors expose the MPRIS root and player interfaces by forwarding every property read
 * and method call to their MprisService. Each is constructed with the service as its QObject
 * parent, so it goes away with the service. The service's registerObject with ExportAdaptors is
 * what publishes them. They keep no state beyond the service pointer.
 */
#include "Platform/NowPlaying/MprisAdaptors.hpp"

#include "Platform/NowPlaying/MprisService.hpp"

namespace platform {

using Command = RemoteCommandCenter::Command;

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

bool MprisRootAdaptor::canQuit() const { return service_->canQuit(); }

bool MprisRootAdaptor::canRaise() const { return service_->canRaise(); }

void MprisRootAdaptor::Raise() { service_->raise(); }

void MprisRootAdaptor::Quit() { service_->quit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return service_->metadata(); }
// The can-properties report whether a command is offered, meaning enabled and not withheld, not
// merely whether it is enabled.
bool MprisPlayerAdaptor::canGoNext() const { return service_->can(Command::NextTrack); }
bool MprisPlayerAdaptor::canGoPrevious() const { return service_->can(Command::PreviousTrack); }
bool MprisPlayerAdaptor::canPlay() const { return service_->can(Command::Play); }
bool MprisPlayerAdaptor::canPause() const { return service_->can(Command::Pause); }
bool MprisPlayerAdaptor::canSeek() const { return service_->canSeek(); }
double MprisPlayerAdaptor::volume() const { return service_->volume(); }
void MprisPlayerAdaptor::setVolume(double volume) { service_->setVolume(volume); }
qlonglong MprisPlayerAdaptor::position() const { return service_->position(); }

void MprisPlayerAdaptor::Next() { service_->handle(Command::NextTrack); }
void MprisPlayerAdaptor::Previous() { service_->handle(Command::PreviousTrack); }
void MprisPlayerAdaptor::Pause() { service_->handle(Command::Pause); }
// PlayPause maps to the single toggle command; the installed handler decides between playing and
// pausing.
void MprisPlayerAdaptor::PlayPause() { service_->handle(Command::TogglePlayPause); }
// Stop goes through the service, which falls back to Pause when Stop has no handler.
void MprisPlayerAdaptor::Stop() { service_->stop(); }
void MprisPlayerAdaptor::Play() { service_->handle(Command::Play); }
void MprisPlayerAdaptor::Seek(qlonglong Offset) { service_->seek(Offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
  service_->setPosition(TrackId, Position);
}
// Any URI is accepted and ignored.
void MprisPlayerAdaptor::OpenUri(const QString&) {}

}  // namespace platform
