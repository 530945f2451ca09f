-- Unit models, schema version 2 -> 3.
-- Lines "--@ requires" start a section that runs only when the model has every table and
-- field named (a "!" asks for one it does not have); a model without them skips it.

--@ requires Summary
-- The pricing program's macro DEZJF (定额直接费) is obsolete.
DELETE FROM "rdm_macro" WHERE "table_name" = 'Summary' AND "code" = 'DEZJF';

--@ requires Summary(GrossRateTypeID) Summary(Amount)
-- The new fee rule: the tax line (fee type 6) is rounded to cents, and the project cost
-- (fee type 1) is the sum of the fee lines (fee types 2 to 6) instead of a stored value.
UPDATE "Summary" SET "Amount" = round("Amount", 2) WHERE "GrossRateTypeID" = 6 AND "Amount" IS NOT NULL;
UPDATE "Summary"
   SET "Amount" = (SELECT sum("Amount") FROM "Summary" WHERE "GrossRateTypeID" BETWEEN 2 AND 6)
 WHERE "GrossRateTypeID" = 1
   AND EXISTS (SELECT 1 FROM "Summary" WHERE "GrossRateTypeID" BETWEEN 2 AND 6 AND "Amount" IS NOT NULL);

-- The discontinued fee categories ZY90 and QD90 go, with their details.
--@ requires TradeSummary(Code) TradeSummary.SummaryDetail
DELETE FROM "TradeSummary.SummaryDetail"
 WHERE "rdm_owner" IN (SELECT "rdm_id" FROM "TradeSummary" WHERE "Code" = 'ZY90');
--@ requires TradeSummary(Code)
DELETE FROM "TradeSummary" WHERE "Code" = 'ZY90';
--@ requires BQTradeSummary(Code) BQTradeSummary.SummaryDetail
DELETE FROM "BQTradeSummary.SummaryDetail"
 WHERE "rdm_owner" IN (SELECT "rdm_id" FROM "BQTradeSummary" WHERE "Code" = 'QD90');
--@ requires BQTradeSummary(Code)
DELETE FROM "BQTradeSummary" WHERE "Code" = 'QD90';

-- The templates of the 2008 quota (codes DE2008-...) are withdrawn, with their items.
--@ requires GrossRateTempletDict(Code) GrossRateTempletDict.TempletDetail
DELETE FROM "GrossRateTempletDict.TempletDetail"
 WHERE "rdm_owner" IN (SELECT "rdm_id" FROM "GrossRateTempletDict" WHERE "Code" LIKE 'DE2008-%');
--@ requires GrossRateTempletDict(Code) GrossRateTempletItem(GrossRateTempletID)
DELETE FROM "GrossRateTempletItem"
 WHERE "GrossRateTempletID" IN (SELECT "rdm_id" FROM "GrossRateTempletDict" WHERE "Code" LIKE 'DE2008-%');
--@ requires GrossRateTempletDict(Code)
DELETE FROM "GrossRateTempletDict" WHERE "Code" LIKE 'DE2008-%';

--@ requires GrossRateTempletItem
-- Template items live in the templates' detail tables (TempletDetail) only.
DROP TABLE "GrossRateTempletItem";
