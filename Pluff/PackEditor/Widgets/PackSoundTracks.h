#pragma once
// The Sound Tracks page of the pack editor: "Add Sound Track" through the sound import panel (an
// import that left files out for their size says how many), and one row per track in the pack's
// order: its cover in the preview square (a dropped file becomes the cover's bytes), "Remove Sound
// Track" (at once, without asking), play and stop, and the display name.
//
// Playback: each track gets its own player, made from the track's bytes on its first play and kept
// by the window, so several tracks can sound at once; play stops the player, rewinds it to 0 and
// starts it, stop stops and rewinds. A track without playable bytes gets no player (tried again on
// the next play). Players come from a TrackPlayback: the window program's plays on Qt
// Multimedia, tests use a fake. Main thread.

#include "PluffCore/Pixels/PixelBuffer.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pluff {

class OutlineButton;
class PackEditorModel;
class PreviewSquare;
class SoundTrack;
struct PackImportResult;

class TrackPlayer {
public:
    virtual ~TrackPlayer() = default;
    virtual void stop() = 0;
    virtual void rewind() = 0; // back to 0 seconds
    virtual void play() = 0;
    virtual bool isPlaying() const = 0;
};

class TrackPlayback {
public:
    virtual ~TrackPlayback() = default;
    // A player for the sound's bytes, or none when they cannot be played.
    virtual std::unique_ptr<TrackPlayer> open(const Bytes& sound) = 0;
};

// Players on Qt Multimedia, each reading its bytes from memory.
std::shared_ptr<TrackPlayback> multimediaTrackPlayback();

// The players of one window's tracks, by track id.
class TrackPlayers {
public:
    explicit TrackPlayers(std::shared_ptr<TrackPlayback> playback) : m_playback(std::move(playback)) {}
    // The track's player, made on first use; none without playable bytes.
    TrackPlayer* player(const SoundTrack& track);
    void play(const SoundTrack& track);
    void stop(const SoundTrack& track);

private:
    std::shared_ptr<TrackPlayback> m_playback;
    std::map<std::string, std::unique_ptr<TrackPlayer>> m_players;
};

class SoundTrackRow : public QWidget {
    Q_OBJECT
public:
    SoundTrackRow(std::shared_ptr<SoundTrack> track, PackEditorModel& model, TrackPlayers& players,
                  QWidget* parent = nullptr);
    const std::shared_ptr<SoundTrack>& track() const { return m_track; }
    const std::shared_ptr<SoundTrack>& subject() const { return m_track; }
    PreviewSquare* cover() const { return m_cover; }
    OutlineButton* removeButton() const { return m_remove; }
    OutlineButton* playButton() const { return m_play; }
    OutlineButton* stopButton() const { return m_stop; }
    QLineEdit* displayNameField() const { return m_displayName; }

private:
    void refresh();
    std::shared_ptr<SoundTrack> m_track;
    PackEditorModel& m_model;
    PreviewSquare* m_cover;
    OutlineButton* m_remove;
    OutlineButton* m_play;
    OutlineButton* m_stop;
    QLineEdit* m_displayName;
};

class PackSoundTracks : public QWidget {
    Q_OBJECT
public:
    PackSoundTracks(PackEditorModel& model, TrackPlayers& players, QWidget* parent = nullptr);
    QPushButton* addButton() const { return m_addButton; }
    std::vector<SoundTrackRow*> rows() const;
    QLabel* importNote() const { return m_note; }

private:
    void rebuild();
    void importFinished(const PackImportResult& result);

    PackEditorModel& m_model;
    TrackPlayers& m_players;
    QPushButton* m_addButton;
    QLabel* m_note;
    QVBoxLayout* m_rows;
};

} // namespace pluff
