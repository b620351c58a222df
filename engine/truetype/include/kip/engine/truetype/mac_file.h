// Macintosh files kept as MacBinary II: the file with its header, its data
// fork and its resource fork, the resources in that fork, and the LWFN
// stream that presents a PostScript outline font's 'POST' resources as one
// byte stream.
//
// Failures are thrown as `eng::Error` with -1 (a file that does not open,
// memory short) or -2 (a damaged file: an unusable header, a fork past the
// end of the file, a map whose offsets or counts leave the map or the fork,
// resource data past the fork's data area).  Every offset and length read
// from a file is checked in 64 bits before anything is read or allocated.
//
// Only MacBinary is read: BinHex, AppleSingle, AppleDouble and bare forks
// fail with -2.  Dates are held as 64-bit seconds since 1970-01-01 UTC and
// converted to the Macintosh's seconds since 1904 without any zone
// correction.  A file opened for update or created is built in memory and
// reaches the disk on `Close`: written beside the target, then renamed over
// it, so the old file survives any failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/truetype/streams.h"

namespace eng {

// A four-character code, the first character in the high byte.
constexpr uint32_t MacCode(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// CRC-16 of MacBinary II: polynomial 0x1021, initial value 0, most
// significant bit first, no final inversion.
uint16_t MacBinaryCrc16(const uint8_t* bytes, size_t length, uint16_t crc = 0);

// A fork: borrowed stream, absolute start and length.
class CMacFork {
 public:
  CMacFork() = default;
  virtual ~CMacFork();
  CMacFork(const CMacFork&) = delete;
  CMacFork& operator=(const CMacFork&) = delete;

  // Binds the fork; reads nothing.
  virtual void Read(TTF_FILE* stream, int64_t start, int64_t length);
  // Binds the fork to stream and start; writes nothing; *written = 0.
  virtual void Write(TTF_FILE* stream, int64_t start, int64_t* written);

  void Attach(TTF_FILE* stream, int64_t start) {
    stream_ = stream;
    start_ = start;
  }
  TTF_FILE* Stream() const { return stream_; }
  int64_t Start() const { return start_; }
  int64_t Length() const { return length_; }

 protected:
  TTF_FILE* stream_ = nullptr;
  int64_t start_ = 0;
  int64_t length_ = 0;
};

// A fork carried as plain bytes.
class CDataFork : public CMacFork {
 public:
  void Read(TTF_FILE* stream, int64_t start, int64_t length) override;
  void Write(TTF_FILE* stream, int64_t start, int64_t* written) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Gives a fork made in memory its bytes.
  void SetBytes(std::vector<uint8_t> bytes);

 private:
  std::vector<uint8_t> bytes_;
  bool filled_ = false;
};

class CResourceFork;

// The 12-byte reference entry of a resource, as held.
struct ResourceReference {
  uint16_t id = 0;
  uint16_t nameOffset = 0;
  uint8_t attributes = 0;
  uint32_t dataOffset = 0;  // 24 bits, from the start of the data area
  uint32_t handle = 0;
};

// One resource.  Read from a file it carries its entry and size until
// LoadData; the fork owns it.
class CResource {
 public:
  explicit CResource(CResourceFork* owner) : owner_(owner) {}
  virtual ~CResource();
  CResource(const CResource&) = delete;
  CResource& operator=(const CResource&) = delete;

  virtual void ReleaseData();
  virtual void Init(uint32_t type, int id, const std::string& name, std::vector<uint8_t> data);
  // Reads name and data length of the entry (data offset checked against
  // the fork's data area: -2).
  virtual void ReadEntry(uint32_t type, const ResourceReference& entry, std::string name);
  // Reads the data (-1 memory, -2 a short read).
  virtual void LoadData();
  // Writes length and data at the data area's offset; *written = 4 + size.
  virtual void Write(int64_t offset, int64_t* written);
  virtual void ParseData(const uint8_t* /*data*/, uint32_t /*size*/) {}
  void DataLoaded() { ParseData(data_.data(), size_); }

  uint32_t GetType() const { return type_; }
  uint16_t GetID() const { return ref_.id; }
  void SetID(int id) { ref_.id = static_cast<uint16_t>(id); }
  std::string GetName() const { return name_; }
  // Names are cut at 255 bytes (one length byte in the map).
  void SetName(const std::string& name) { name_ = name.substr(0, 255); }
  bool HasName() const { return !name_.empty(); }
  uint8_t GetAttributes() const { return ref_.attributes; }
  void SetAttributes(uint8_t a) { ref_.attributes = a; }
  const uint8_t* GetData() const { return loaded_ ? data_.data() : nullptr; }
  bool Loaded() const { return loaded_; }
  uint32_t GetSize() const { return size_; }
  void SetData(std::vector<uint8_t> data);
  std::vector<uint8_t> DetachData();
  const ResourceReference& GetReference() const { return ref_; }
  void SetNameOffset(uint16_t offset) { ref_.nameOffset = offset; }
  int Number() const { return number_; }
  void SetNumber(int n) { number_ = n; }

 private:
  CResourceFork* owner_;
  ResourceReference ref_;
  std::string name_;
  int64_t dataPosition_ = 0;  // absolute position of the length word
  std::vector<uint8_t> data_;
  bool loaded_ = false;
  uint32_t size_ = 0;
  uint32_t type_ = 0;
  int number_ = 0;
};

struct ResourceTypeEntry {
  uint32_t Type = 0;
  uint32_t usResourceCount = 0;  // at most 65,536
  uint16_t usRefListOffset = 0;
  int32_t iResourceIndex = 0;
};

// A resource fork: its map of types and resources, sorted by type and by
// unsigned id; reads and writes the Resource Manager's layout.
class CResourceFork : public CMacFork {
 public:
  CResourceFork() = default;
  ~CResourceFork() override;

  void Read(TTF_FILE* stream, int64_t start, int64_t length) override;
  void Write(TTF_FILE* stream, int64_t start, int64_t* written) override;
  // True when every type entry covers exactly its run of resources.
  bool Validate() const;

  int CountResources(uint32_t type) const;
  CResource* GetIndResource(uint32_t type, int n) const;
  // Ids compare as 16-bit values on both sides: -1 finds 0xFFFF.
  CResource* GetResource(uint32_t type, int id) const;
  CResource* GetNamedResource(uint32_t type, const std::string& name) const;
  int CountTypes() const { return static_cast<int>(types_.size()); }
  uint32_t GetIndType(int n) const { return n >= 0 && n < CountTypes() ? types_[size_t(n)].Type : 0; }
  // One more than the largest unsigned id, at least 501.
  int UniqueID() const;
  void AddResource(std::unique_ptr<CResource> resource);
  CResource* NewResource(uint32_t type, int id, std::vector<uint8_t> data, const std::string& name);
  // Accepted and ignored: the resource stays and is written.
  void RemoveResource(CResource*) {}
  CResource* GetResourceByNumber(int n) const;
  int ResourceCount() const { return static_cast<int>(resources_.size()); }
  CResource* ResourceAt(int i) const { return resources_[size_t(i)].get(); }
  int64_t DataStart() const { return dataStart_; }
  int64_t DataLength() const { return dataLength_; }

 private:
  void SortResources();
  void WriteMap(int64_t mapStart, int64_t* mapLength);

  std::vector<std::unique_ptr<CResource>> resources_;
  std::vector<ResourceTypeEntry> types_;
  int counter_ = 0;
  int64_t dataStart_ = 0;  // absolute
  int64_t mapStart_ = 0;   // absolute
  int64_t dataLength_ = 0;
  int64_t mapLength_ = 0;
};

// A MacBinary II file.
class CMacFile {
 public:
  static constexpr int64_t kMacTimeOffset = 2082844800;  // 1904-01-01 to 1970-01-01

  CMacFile() = default;
  virtual ~CMacFile();
  CMacFile(const CMacFile&) = delete;
  CMacFile& operator=(const CMacFile&) = delete;

  std::string GetName() const { return name_; }
  // Cut at 63 bytes.
  void SetName(const std::string& name) { name_ = name.substr(0, 63); }
  // Opens for reading (-1 no file, -2 not a usable MacBinary file).
  void Open(const char* path);
  // Reads a MacBinary file from the caller's stream (not owned).
  void Open(TTF_FILE* stream);
  // Loads everything for rewriting on Close.
  void OpenForUpdate(const char* path);
  // Starts a new file; nothing reaches the disk before Close.
  void Create(const char* path, uint32_t creator, uint32_t type);
  // Writes (after update or create: beside the target, then renamed),
  // releases, closes.  0, or -1 when the file could not be written (the
  // target then is as it was).
  int Close();

  CResourceFork* GetResourceFork();
  // A new empty resource fork object (a plain data fork when plain); the
  // one held before is destroyed.
  CMacFork* NewResourceFork(bool plain);
  void WriteResourceFork();
  CMacFork* CurrentResourceFork() const { return resourceFork_.get(); }
  CDataFork* GetDataFork();
  CDataFork* NewDataFork();
  void WriteDataFork();
  std::unique_ptr<CMacFork> DetachResourceFork() { return std::move(resourceFork_); }
  std::unique_ptr<CDataFork> DetachDataFork() { return std::move(dataFork_); }

  uint32_t GetFileType() const { return ReadU32(65); }
  void SetFileType(uint32_t type) { PutU32(65, type); }
  uint32_t GetCreator() const { return ReadU32(69); }
  void SetCreator(uint32_t creator) { PutU32(69, creator); }
  bool IsWritable() const { return mode_ == 2; }

  uint32_t DataForkLength() const { return ReadU32(83); }
  uint32_t ResourceForkLength() const { return ReadU32(87); }
  int64_t DataForkPosition() const { return dataForkPosition_; }
  int64_t ResourceForkPosition() const { return resourceForkPosition_; }
  // Seconds since 1970-01-01 UTC.
  int64_t Created() const { return created_; }
  int64_t Modified() const { return modified_; }
  void SetDates(int64_t created, int64_t modified) {
    created_ = created;
    modified_ = modified;
  }

 private:
  uint32_t ReadU32(int at) const;
  void PutU32(int at, uint32_t v);
  void ReadHeader();
  void WriteHeader();
  void PadFork(int64_t position, int64_t length);
  void Release();

  std::unique_ptr<TTF_FILE> owned_;
  TTF_FILE* stream_ = nullptr;
  std::string path_;
  uint8_t header_[128] = {};  // as in the file (big-endian)
  std::string name_;
  int64_t created_ = 0;
  int64_t modified_ = 0;
  int64_t dataForkPosition_ = 0;
  int64_t resourceForkPosition_ = 0;
  std::unique_ptr<CMacFork> resourceFork_;
  std::unique_ptr<CDataFork> dataFork_;
  int mode_ = 0;
};

// Writes zero bytes from the stream's end up to position (streams have no
// holes), then seeks there.
void SeekFilling(TTF_FILE* stream, int64_t position);

// An LWFN file's 'POST' resources 501, 502, ... with their 2-byte headers
// left out, as one read-only stream.  Exactly one resource is loaded at a
// time.  A file that does not read as MacBinary, a POST resource shorter
// than its header, or fewer than 16 bytes in all make the state -1.
class TTF_FILE_LWFN_PC : public TTF_FILE {
 public:
  explicit TTF_FILE_LWFN_PC(const char* path);
  // Over the caller's stream of MacBinary bytes (not owned).
  explicit TTF_FILE_LWFN_PC(TTF_FILE* macBinary);
  ~TTF_FILE_LWFN_PC() override;

  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Read(void* dst, int64_t n) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Tell() override { return Usable() ? position_ : 0; }
  int64_t Size() override { return Usable() ? total : 0; }
  int Close() override;

  int ResourceCount() const { return static_cast<int>(sizes_.size()); }
  int64_t total = 0;

 private:
  void Build();
  void Release();
  bool Usable() const { return file_ != nullptr && state >= 0; }
  // Makes the resource holding logical position p current.
  void Locate(int64_t p);

  std::unique_ptr<CMacFile> file_;
  CResourceFork* fork_ = nullptr;
  CResource* current_ = nullptr;
  int currentIndex_ = -1;
  std::vector<uint32_t> sizes_;     // each with its 2-byte header
  std::vector<int64_t> prefix_;     // data bytes before resource i; prefix_.back() == total
  int64_t position_ = 0;
};

}  // namespace eng
