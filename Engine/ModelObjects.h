// The read interfaces of a model (Interfaces/RDMEngineIntf.h) over its store. Every object
// keeps the store alive and names what it stands for; it looks again whenever the store's
// stamps say the model changed, so nothing it hands out is stale.
#pragma once

#include <unordered_map>
#include <vector>

#include "Engine/ModelStore.h"
#include "Interfaces/RDMEngineIntf.h"
#include "Interfaces/RDMTableColumnsIntf.h"

// Offered by the engine's own models: their store.
struct IRDMModelStore : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{E3A95C07-5B1D-4F26-9C84-2D7A61F0B3E8}");
  virtual TStorePtr Store() = 0;
};

// The store of one of the engine's models; ERDMError for none or a model of another engine.
TStorePtr StoreOf(const ComPtr<IRDMModel>& model);

ComPtr<IRDMModel> NewModel(TStorePtr store);

class TRDMModel : public TInterfacedObject<IRDMModel, IRDMModelStore> {
 public:
  explicit TRDMModel(TStorePtr store) : FStore(std::move(store)) {}

  ComPtr<IRDMTable> FindTableIn(const Text& databaseName, const Text& tableName) override;
  ComPtr<IRDMDatabase> GetDatabase(std::int32_t index) override;
  std::int32_t DatabaseCount() override;
  void SetState(std::int32_t state) override;
  std::int32_t GetState() override;
  Text GetProperty(const Text& name) override;
  void SetProperty(const Text& name, const Text& value) override;
  TStorePtr Store() override { return FStore; }

 private:
  TStorePtr FStore;
};

class TRDMTable : public TInterfacedObject<IRDMTable, IRDMTableColumns> {
 public:
  // A model table, or (`detail`) the detail table of the owner record `ownerId` in a sub-table.
  // `meta` and `schemaMeta`, when given, are the store's current metadata and the schema in it.
  TRDMTable(TStorePtr store, Text schema, bool detail, std::int32_t ownerId, TMetaPtr meta = nullptr,
            const TSchemaMeta* schemaMeta = nullptr);

  ComPtr<IRDMRecord> Locate(const Text& fieldName, std::int32_t value) override;
  ComPtr<IRDMRecord> Locate(const Text& fieldName, const Text& value) override;
  ComPtr<IRDMRecord> RecordByID(std::int32_t id) override;
  ComPtr<IRDMTableSchema> GetSchema() override;
  std::int32_t RecordCount() override;
  ComPtr<IRDMRecord> GetRecord(std::int32_t index) override;
  Text GetTableName() override;
  TRDMColumns ReadColumns(const std::vector<Text>& fieldNames) override;

 private:
  // The schema in the store's current metadata, none when the table went; looked up again only
  // after a schema change.
  const TSchemaMeta* Schema();
  template <class T>
  ComPtr<IRDMRecord> LocateValue(const Text& fieldName, const T& value);
  const std::vector<std::int32_t>& Ids();

  TStorePtr FStore;
  Text FSchema;
  bool FDetail;
  std::int32_t FOwnerId;
  TMetaPtr FMeta;
  const TSchemaMeta* FSchemaMeta = nullptr;
  std::uint64_t FSchemaStamp = 0;
  TIdsPtr FIds;  // shared with the store where it holds the table's
  std::uint64_t FIdsStamp = 0;
  std::unordered_map<Text, TStatement*> FLocators;  // SQL lookups by field name as asked
};

class TRDMRecord : public TInterfacedObject<IRDMRecord> {
 public:
  // A record of a schema of `meta`, its row read when first needed.
  TRDMRecord(TStorePtr store, TMetaPtr meta, const TSchemaMeta* schema, std::int32_t id);
  // A record whose row the caller just read with the schema's RowSelect.
  TRDMRecord(TStorePtr store, TMetaPtr meta, const TSchemaMeta* schema, const TStatement& row);

  ComPtr<IRDMFieldValue> GetFieldValue(const Text& fieldName) override;
  std::int32_t GetID() override { return FID; }
  Text AsString(const Text& fieldName) override;
  std::int32_t AsInteger(const Text& fieldName) override;
  double AsFloat(const Text& fieldName) override;
  ComPtr<IRDMTable> DetailTable(const Text& detailName) override;

 private:
  void EnsureRow();
  // The field's definition and value; ERDMError when the schema has no such field.
  std::pair<const TFieldMeta*, const TValue*> Field(const Text& fieldName);

  TStorePtr FStore;
  std::int32_t FID;
  TMetaPtr FMeta;                        // keeps FSchema (and its name) alive
  const TSchemaMeta* FSchema = nullptr;  // a schema of FMeta
  TRowValues FRow;                       // the field values, in field order
  std::uint64_t FStamp = 0;
};

class TRDMTableSchema : public TInterfacedObject<IRDMTableSchema> {
 public:
  TRDMTableSchema(TStorePtr store, Text schema) : FStore(std::move(store)), FSchema(std::move(schema)) {}
  Text GetTableName() override;
  ComPtr<IRDMFieldDefs> GetFieldDefs() override;
  ComPtr<IRDMMacroList> GetMacroList() override;

 private:
  TStorePtr FStore;
  Text FSchema;
};
