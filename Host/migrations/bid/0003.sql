-- Tender/bid project models, schema version 2 -> 3.
-- Lines "--@ requires" start a section that runs only when the model has every table and
-- field named (a "!" asks for one it does not have); a model without them skips it.

--@ requires BidNode(NodeType) !BidNode(UnitModelFile)
-- Each unit node names its model file in the project.
ALTER TABLE "BidNode" ADD COLUMN "UnitModelFile" TEXT;
UPDATE "BidNode" SET "UnitModelFile" = 'RDMFiles/KPJ_' || "rdm_id" || '.RDM' WHERE "NodeType" = 2;

--@ requires BidSummary
-- The project total is kept by the project tree's root node only.
DROP TABLE "BidSummary";
