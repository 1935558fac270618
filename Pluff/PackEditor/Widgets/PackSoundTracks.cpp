/*
 * Shows the pack's sound tracks as rows and plays them from memory. The page lines its rows up
 * with the pack when the model or the pack reports a change, while each row writes its edits to
 * its own track and reads the track again on its `changed` signal. The buttons hand the track to
 * the shared `TrackPlayers`, which looks for a player under the track's id and asks the
 * `TrackPlayback` for one when it has none. Players live there and not in the rows, so rebuilding
 * the page does not stop a sound.
 */
#include "Pluff/PackEditor/Widgets/PackSoundTracks.h"

#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Interface/Widgets/ImportPanels.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/PackEditor/Widgets/PackEditorViews.h"
#include "Pluff/Interface/Widgets/FileDialogs.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pluff {

namespace {

class MultimediaTrackPlayer final : public TrackPlayer {
public:
    // QByteArray copies the bytes here, so the player does not depend on the track's data
    // afterwards.
    explicit MultimediaTrackPlayer(const Bytes& sound)
        : m_bytes(reinterpret_cast<const char*>(sound.data()), qsizetype(sound.size())), m_buffer(&m_bytes) {
        // The buffer has to be readable before the player gets it as a source, and QMediaPlayer
        // makes no sound without an audio output.
        m_buffer.open(QIODevice::ReadOnly);
        m_player.setAudioOutput(&m_output);
        m_player.setSourceDevice(&m_buffer);
    }
    void stop() override { m_player.stop(); }
    void rewind() override { m_player.setPosition(0); }
    void play() override { m_player.play(); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    bool failed() const { return m_player.error() != QMediaPlayer::NoError; }

private:
    // Members are destroyed from last to first: the player goes before the output and the buffer
    // it uses, and the buffer before its bytes. Another order would leave the player with pointers
    // to destroyed objects.
    QByteArray m_bytes;
    QBuffer m_buffer;
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

class MultimediaTrackPlayback final : public TrackPlayback {
public:
    std::unique_ptr<TrackPlayer> open(const Bytes& sound) override {
        if (sound.empty()) return nullptr;
        // Without a sound output there is nothing to play on (and the media backend may not
        // survive being asked to).
        if (QMediaDevices::audioOutputs().isEmpty()) return nullptr;
        auto player = std::make_unique<MultimediaTrackPlayer>(sound);
        if (player->failed()) return nullptr;
        return player;
    }
};

} // namespace

std::shared_ptr<TrackPlayback> multimediaTrackPlayback() { return std::make_shared<MultimediaTrackPlayback>(); }

// The pointer belongs to the map, so callers must not delete it or keep it beyond the life of
// `TrackPlayers`.
TrackPlayer* TrackPlayers::player(const SoundTrack& track) {
    if (auto found = m_players.find(track.id()); found != m_players.end()) return found->second.get();
    if (!m_playback || !track.soundTrackData()) return nullptr;
    auto made = m_playback->open(*track.soundTrackData());
    if (!made) return nullptr;
    // The map is written only once a player exists. Storing a null one would make the lookup above
    // answer none from then on, and the track would not be tried again.
    return (m_players[track.id()] = std::move(made)).get();
}

void TrackPlayers::play(const SoundTrack& track) {
    if (TrackPlayer* player = this->player(track)) {
        // Stopping and rewinding first makes a click during playback start over: a track at 12
        // seconds goes back to 0.
        player->stop();
        player->rewind();
        player->play();
    }
}

void TrackPlayers::stop(const SoundTrack& track) {
    if (TrackPlayer* player = this->player(track)) {
        player->stop();
        player->rewind();
    }
}

// MARK: Row

SoundTrackRow::SoundTrackRow(std::shared_ptr<SoundTrack> track, PackEditorModel& model, TrackPlayers& players,
                             QWidget* parent)
    : QWidget(parent), m_track(std::move(track)), m_model(model), m_cover(new PreviewSquare),
      m_remove(new OutlineButton(tr("Remove Sound Track"))), m_play(new OutlineButton(QString())),
      m_stop(new OutlineButton(QString())), m_displayName(new QLineEdit) {
    setObjectName(QStringLiteral("soundTrackRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    outer->addWidget(packEditorDivider());
    row->addWidget(m_cover, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    auto* controls = new QHBoxLayout;
    m_remove->setObjectName(QStringLiteral("removeSoundTrack"));
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setAccessibleName(tr("Play"));
    m_play->setToolTip(tr("Play from the start"));
    m_play->setSymbol("play.fill");
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setAccessibleName(tr("Stop"));
    m_stop->setToolTip(tr("Stop"));
    m_stop->setSymbol("stop.fill");
    controls->addWidget(m_remove);
    controls->addWidget(m_play);
    controls->addWidget(m_stop);
    controls->addStretch();
    lines->addLayout(controls);
    auto* name = new QHBoxLayout;
    name->addWidget(new QLabel(tr("Display Name")));
    m_displayName->setObjectName(QStringLiteral("soundTrackDisplayName"));
    m_displayName->setMinimumWidth(260);
    name->addWidget(m_displayName, 1);
    lines->addLayout(name);
    lines->addStretch();
    row->addLayout(lines);
    row->addStretch(1);

    // The row holds its own reference to the track, which keeps it alive through its removal from
    // the pack. The rebuild this sets off drops the row with `deleteLater`, so the row still
    // exists when the handler returns.
    connect(m_remove, &OutlineButton::clicked, this, [this] {
        if (const auto& pack = m_model.pack()) pack->removeSoundTrack(*m_track);
        emit m_model.changed();
    });
    connect(m_play, &OutlineButton::clicked, this, [this, &players] { players.play(*m_track); });
    connect(m_stop, &OutlineButton::clicked, this, [this, &players] { players.stop(*m_track); });
    connect(m_displayName, &QLineEdit::textEdited, this,
            [this](const QString& typed) { m_track->setDisplayName(typed.toStdString()); });
    m_cover->setEmptySymbol("music.note");
    // An unreadable file arrives as no bytes and is passed on that way; a refused one leaves the
    // track as it was.
    m_cover->setDropHandlers([this](std::optional<Bytes> bytes) { m_track->setImageData(std::move(bytes)); },
                             [this](const QString& message) {
                                 showWarningAlert(this, tr("The file was not used"), message);
                             });
    connect(m_track.get(), &SoundTrack::changed, this, &SoundTrackRow::refresh);
    refresh();
}

void SoundTrackRow::refresh() {
    const QString name = QString::fromStdString(m_track->displayName());
    if (m_displayName->text() != name) m_displayName->setText(name);
    const auto& cover = m_track->imageData();
    // The square decodes off the main thread, so it gets a copy of its own that a later change of
    // the cover cannot touch. A null pointer selects the music note.
    m_cover->showImageOf(cover ? std::make_shared<const Bytes>(*cover) : nullptr);
}

// MARK: Page

PackSoundTracks::PackSoundTracks(PackEditorModel& model, TrackPlayers& players, QWidget* parent)
    : QWidget(parent), m_model(model), m_players(players), m_addButton(new QPushButton(tr("Add Sound Track"))),
      m_note(new QLabel) {
    setObjectName(QStringLiteral("packSoundTracks"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 8, 10, 8);
    m_addButton->setObjectName(QStringLiteral("addSoundTrack"));
    bar->addWidget(m_addButton);
    bar->addStretch();
    column->addLayout(bar);
    m_rows = addRowList(*column, *m_note);

    connectImportButton(*m_addButton, m_model, presentImportSoundTracksPanel, &PackEditorModel::soundTrackPanelCompleted);
    connect(&m_model, &PackEditorModel::changed, this, &PackSoundTracks::rebuild);
    connect(&m_model, &PackEditorModel::importFinished, this, &PackSoundTracks::importFinished);
    if (const auto& pack = m_model.pack()) connect(pack.get(), &PluffPack::changed, this, &PackSoundTracks::rebuild);
    rebuild();
}

std::vector<SoundTrackRow*> PackSoundTracks::rows() const { return rowsOf<SoundTrackRow>(*m_rows); }

void PackSoundTracks::rebuild() {
    std::vector<std::shared_ptr<SoundTrack>> tracks;
    if (const auto& pack = m_model.pack()) tracks = pack->soundTracks();
    // Rows are matched by track object: if A leaves A, B, C, the rows of B and C stay and only A's
    // goes. Without a pack the list is empty and every row goes.
    syncRows<SoundTrackRow>(*m_rows, tracks,
                            [this](const auto& track) { return new SoundTrackRow(track, m_model, m_players); });
}

void PackSoundTracks::importFinished(const PackImportResult& result) {
    // The signal also reports other kinds of import, which must not change this page's note.
    if (result.kind != PackImportResult::Kind::soundTracks) return;
    showLeftOutNote(*m_note, result.tooLarge);
}

} // namespace pluff
